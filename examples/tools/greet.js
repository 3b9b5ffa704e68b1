#!/usr/bin/env node
// greet.js DATA: reads greet.name, the list greet.friends and, when given, the
// sensitive greet.token from the data exchange file DATA (the last argument);
// writes back greet.message, the list greet.letters, greet.count and greet.signed.
const fs = require("fs");

const path = process.argv[process.argv.length - 1];
const given = JSON.parse(fs.readFileSync(path, "utf8")).greet || {};
if (!given.name) {
  console.error("greet: the name is empty");
  process.exit(1);
}
const friends = given.friends || [];
const result = {
  message: `Hello, ${given.name}!`,
  letters: friends.map((friend) => `Dear ${friend},`),
  count: friends.length,
  signed: "token" in given,
};
fs.writeFileSync(path, JSON.stringify({ greet: result }));
console.log(`${result.message} (${friends.length} letters)`);
