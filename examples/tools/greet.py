#!/usr/bin/env python3
"""greet.py DATA: reads greet.name, the list greet.friends and, when given, the
sensitive greet.token from the data exchange file DATA (the last argument);
writes back greet.message, the list greet.letters, greet.count and greet.signed."""
import json
import sys

path = sys.argv[-1]
with open(path, encoding="utf-8") as f:
    given = json.load(f).get("greet", {})
name = given.get("name", "")
if not name:
    sys.exit("greet: the name is empty")
friends = given.get("friends", [])
result = {
    "message": f"Hello, {name}!",
    "letters": [f"Dear {friend}," for friend in friends],
    "count": len(friends),
    "signed": "token" in given,
}
with open(path, "w", encoding="utf-8") as f:
    json.dump({"greet": result}, f)
print(f"{result['message']} ({len(friends)} letters)")
