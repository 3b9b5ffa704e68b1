/*
 * Puts together one HTML page that shows a run: a fixed head, the run's record as JSON, and a
 * fixed tail with the script that draws it. The C++ side only joins the three texts; sorting,
 * scaling and drawing happen in the browser when the page is opened. The script parses the JSON
 * once, then fills the facts, the status counts, the timeline and the two tables by writing HTML
 * into elements that the head left empty. A new field therefore has to be both in the JSON and
 * read by the script.
 */
#include "report/report_page.h"

#include <string_view>

namespace tandor {
namespace {

// The text ends inside an open script element of type application/json, which a browser keeps as
// data and does not run, so the JSON must follow directly. The policy in the head permits inline
// style and script and nothing else, so a linked font, image or style sheet would be blocked. The
// element ids are the ones the script looks up, and must change in both places. Status rules set
// fill for the timeline's SVG bars and background for the legend's HTML boxes. Their class names
// are statuses without spaces: "not run" becomes notrun.
constexpr std::string_view kHead = R"page(<!DOCTYPE html>
<html lang="en">
<head>
<meta charset="utf-8">
<meta http-equiv="Content-Security-Policy"
 content="default-src 'none'; style-src 'unsafe-inline'; script-src 'unsafe-inline'">
<meta name="viewport" content="width=device-width, initial-scale=1">
<title>Tandor run</title>
<style>
body { font: 13px/1.4 system-ui, sans-serif; margin: 16px 24px; color: #1d232b; }
h1 { font-size: 20px; margin: 0 0 8px; }
h2 { font-size: 16px; margin: 24px 0 8px; }
dl { display: grid; grid-template-columns: max-content 1fr; gap: 2px 16px; margin: 0; }
dt { color: #5b6573; }
dd { margin: 0; font-family: ui-monospace, monospace; word-break: break-all; }
.code0 { color: #1a7f37; font-weight: 600; }
.codebad { color: #c0262d; font-weight: 600; }
.counts span { margin-right: 14px; }
.legend span { display: inline-block; margin-right: 14px; }
.legend i { display: inline-block; width: 12px; height: 10px; margin-right: 4px;
  vertical-align: middle; }
#timeline { overflow-x: auto; border: 1px solid #d8dde3; }
svg text { font: 11px system-ui, sans-serif; fill: #1d232b; }
svg .axis { stroke: #d8dde3; }
.run.done, i.done { fill: #2da44e; background: #2da44e; }
.run.failed, .run.killed, i.failed { fill: #cf222e; background: #cf222e; }
.run.skipped, .run.notrun, i.skipped { fill: #8c959f; background: #8c959f; }
.run.running, i.running { fill: #6f42c1; background: #6f42c1; }
.wait, i.wait { fill: #f2cc60; background: #f2cc60; }
.slot, i.slot { fill: #c9d1d9; background: #c9d1d9; }
.queue, i.queue { fill: #e8a36a; background: #e8a36a; }
.reused, i.reused { fill: #54aeff; background: #54aeff; }
.critical { stroke: #1d232b; stroke-width: 1.5; }
i.critical { background: #fff; border: 2px solid #1d232b; box-sizing: border-box; }
.flow { stroke: #0969da; stroke-width: 1; opacity: 0.8; }
.flow.onpath { stroke: #1d232b; stroke-width: 1.6; opacity: 0.9; }
table { border-collapse: collapse; width: 100%; }
th, td { text-align: left; padding: 3px 8px; border-bottom: 1px solid #eaeef2;
  vertical-align: top; }
th { background: #f6f8fa; position: sticky; top: 0; }
td.num { text-align: right; font-variant-numeric: tabular-nums; white-space: nowrap; }
.status { font-weight: 600; }
.status.failed, .status.killed { color: #cf222e; }
.status.done { color: #1a7f37; }
pre.tail { margin: 0; padding: 6px 8px; background: #fff1f0; white-space: pre-wrap;
  font-size: 12px; }
.logs { font-family: ui-monospace, monospace; font-size: 11px; color: #5b6573;
  white-space: nowrap; }
</style>
</head>
<body>
<h1>Tandor run</h1>
<dl id="facts"></dl>
<h2>Timeline</h2>
<div class="counts" id="counts"></div>
<p class="legend">
<span><i class="done"></i>running (coloured by final status)</span>
<span><i class="wait"></i>waiting for a resource</span>
<span><i class="slot"></i>waiting for a tool slot</span>
<span><i class="queue"></i>waiting in the cluster's queue</span>
<span><i class="reused"></i>reused (up to date)</span>
<span><i class="critical"></i>critical path</span>
<span><svg width="24" height="10"><line class="flow" x1="0" y1="5" x2="24" y2="5"/></svg>
set &#8594; read</span>
</p>
<div id="timeline"></div>
<h2>Adapters</h2>
<table id="adapters"></table>
<h2>Resources</h2>
<table id="resources"></table>
<script type="application/json" id="tandor-run">)page";

// Rows are ordered by start, then name; a missing start counts as Infinity, and two of them give
// NaN, which is falsy and leaves the name to decide. A time maps to x = 180 + ms / span * plot: at
// a width of 1000, plot is 810, so 500 ms of a 2000 ms run lands at 382.5. The span is at least 1,
// so a run of length 0 divides by no zero. Short bars are widened to 1 pixel, reused ones to 4. A
// flow whose setter or reader has no row is left out.
constexpr std::string_view kTail = R"page(</script>
<script>
(function () {
  'use strict';
  var run = JSON.parse(document.getElementById('tandor-run').textContent);
  function esc(s) {
    return String(s).replace(/[&<>"']/g, function (c) {
      return {'&': '&amp;', '<': '&lt;', '>': '&gt;', '"': '&quot;', "'": '&#39;'}[c];
    });
  }
  function secs(ms) { return (ms / 1000).toFixed(ms < 10000 ? 2 : 1) + ' s'; }
  function cls(status) { return status.replace(/ /g, ''); }
  // A path inside the working folder, relative to it.
  function local(p) {
    var dir = run.workingDir.replace(/\/$/, '') + '/';
    return p.indexOf(dir) === 0 ? p.slice(dir.length) : p;
  }

  var facts = [
    ['Exit code', '<span class="' + (run.exitCode === 0 ? 'code0' : 'codebad') + '">' +
      run.exitCode + '</span> ' + esc(run.exitMeaning)],
    ['Start', esc(run.start)], ['Length', secs(run.length)], ['Version', esc(run.version)],
    ['Working folder', esc(run.workingDir)],
    ['Command line', esc(['tandor'].concat(run.commandLine).join(' '))],
    ['Stages', esc(run.stages.join(', ') || '(none)')],
    ['TANDOR_JOBS', esc(run.jobs || '(not set)')]];
  document.getElementById('facts').innerHTML = facts.map(function (f) {
    return '<dt>' + f[0] + '</dt><dd>' + f[1] + '</dd>';
  }).join('');

  var byStatus = {};
  run.adapters.forEach(function (a) {
    byStatus[a.status] = (byStatus[a.status] || 0) + 1;
    if (a.reused) byStatus['up to date'] = (byStatus['up to date'] || 0) + 1;
  });
  document.getElementById('counts').innerHTML = Object.keys(byStatus).sort().map(function (k) {
    return '<span>' + esc(k) + ': <b>' + byStatus[k] + '</b></span>';
  }).join('');

  var rows = run.adapters.slice().sort(function (a, b) {
    var sa = a.start === undefined ? Infinity : a.start;
    var sb = b.start === undefined ? Infinity : b.start;
    return sa - sb || (a.name < b.name ? -1 : a.name > b.name ? 1 : 0);
  });
  var rowOf = {};
  rows.forEach(function (a, i) { rowOf[a.name] = i; });

  var label = 180, rowH = 14, top = 20;
  var width = Math.max(600, (document.getElementById('timeline').clientWidth || 1000) - 2);
  var span = Math.max(run.length, 1);
  var plot = width - label - 10;
  function x(ms) { return label + ms / span * plot; }
  var height = top + rows.length * rowH + 4;
  var svg = ['<svg xmlns="http://www.w3.org/2000/svg" width="' + width + '" height="' +
    height + '">'];
  for (var t = 0; t <= 10; ++t) {
    var tx = x(span * t / 10);
    svg.push('<line class="axis" x1="' + tx + '" y1="' + (top - 4) + '" x2="' + tx +
      '" y2="' + height + '"/><text x="' + (t < 10 ? tx + 2 : tx - 2) + '" y="12"' +
      (t < 10 ? '' : ' text-anchor="end"') + '>' + secs(span * t / 10) + '</text>');
  }
  function segmentTitle(a, s) {
    var what = s.kind === 'wait' ? 'waiting for ' + s.resource +
      (s.producer ? ' (set by ' + s.producer + ')' : '') :
      s.kind === 'slot' ? 'waiting for a tool slot' :
      s.kind === 'queue' ? 'waiting in the queue of ' + a.executor + ' (job ' + a.jobId + ')' :
      s.kind === 'reused' ? 'reused (up to date)' : 'running';
    return a.name + ': ' + what + ', ' + secs(s.end - s.begin) +
      (s.critical ? ', on the critical path' : '');
  }
  // The name, cut to the label column; a reused result says so, as its
  // stretch of time is too short to see.
  function rowLabel(a) {
    var mark = a.reused ? ' (up to date)' : '';
    var room = 28 - mark.length;
    return (a.name.length > room ? a.name.slice(0, room - 1) + '\u2026' : a.name) + mark;
  }
  rows.forEach(function (a, i) {
    var y = top + i * rowH;
    svg.push('<g class="row" data-adapter="' + esc(a.name) + '" data-status="' +
      esc(a.status) + '"><text x="4" y="' + (y + 10) + '">' +
      esc(rowLabel(a)) + '</text>');
    a.segments.forEach(function (s) {
      var kind = s.kind === 'run' ? 'run ' + cls(a.status) : s.kind;
      // A reuse takes a moment; drawn wider, it stays in sight.
      var w = Math.max(x(s.end) - x(s.begin), s.kind === 'reused' ? 4 : 1);
      svg.push('<rect class="seg ' + kind + (s.critical ? ' critical' : '') +
        '" data-kind="' + s.kind + '" data-begin="' + s.begin + '" data-end="' + s.end +
        '" x="' + x(s.begin).toFixed(2) + '" y="' + (y + 2) + '" width="' + w.toFixed(2) +
        '" height="' + (rowH - 4) + '"><title>' + esc(segmentTitle(a, s)) +
        '</title></rect>');
    });
    svg.push('</g>');
  });
  run.flows.forEach(function (f) {
    if (rowOf[f.setter] === undefined || rowOf[f.reader] === undefined) return;
    svg.push('<line class="flow' + (f.critical ? ' onpath' : '') + '" x1="' +
      x(f.setAt).toFixed(2) + '" y1="' + (top + rowOf[f.setter] * rowH + rowH / 2) +
      '" x2="' + x(f.answeredAt).toFixed(2) + '" y2="' +
      (top + rowOf[f.reader] * rowH + rowH / 2) + '"><title>' +
      esc(f.resource + ': set by ' + f.setter + ', read by ' + f.reader) + '</title></line>');
  });
  svg.push('</svg>');
  document.getElementById('timeline').innerHTML = svg.join('');

  // Where the tool ran: "local", or the job, its nodes and its queue wait.
  function ranOn(a) {
    if (!a.jobId) return a.executor || '';
    return a.executor + ' job ' + a.jobId + ' on ' + a.nodes +
      (a.queueWait !== undefined ? ', queued ' + secs(a.queueWait) : '');
  }
  function failed(a) { return a.status === 'failed' || a.status === 'killed'; }
  var table = rows.slice().sort(function (a, b) { return failed(b) - failed(a); });
  var html = ['<tr><th>Adapter</th><th>Stage</th><th>Status</th><th>Start</th>' +
    '<th>Length</th><th>Exit status or error</th><th>Cache</th><th>Ran on</th>' +
    '<th>Tool logs</th></tr>'];
  table.forEach(function (a) {
    var length = a.start !== undefined && a.end !== undefined ? secs(a.end - a.start) : '';
    html.push('<tr class="adapter" data-adapter="' + esc(a.name) + '"><td>' + esc(a.name) +
      '</td><td>' + esc(a.stage) + '</td><td class="status ' + cls(a.status) + '">' +
      esc(a.status) + '</td><td class="num">' +
      (a.start !== undefined ? secs(a.start) : '') + '</td><td class="num">' + length +
      '</td><td>' + esc(a.outcome || '') +
      '</td><td>' +
      esc(a.reused ? 'up to date' + (a.cacheReason ? ': ' + a.cacheReason : '') :
        a.cacheReason || '') +
      '</td><td>' + esc(ranOn(a)) + '</td><td class="logs">' + (a.logs || []).map(function (p) {
        return esc(local(p));
      }).join('<br>') + '</td></tr>');
    if (a.errorTail && a.errorTail.length) {
      html.push('<tr class="tail"><td colspan="9"><pre class="tail">' +
        esc(a.errorTail.join('\n')) + '</pre></td></tr>');
    }
  });
  document.getElementById('adapters').innerHTML = html.join('');

  var res = ['<tr><th>Resource</th><th>Type</th><th>Producer</th><th>Set at</th>' +
    '<th>Value</th></tr>'];
  run.resources.forEach(function (r) {
    res.push('<tr><td>' + esc(r.name) + '</td><td>' + esc(r.type || '') + '</td><td>' +
      esc(r.producer) + '</td><td class="num">' + secs(r.setAt) + '</td><td>' +
      (r.sensitive ? '***' : esc((r.value || '') + (r.cut ? '\u2026' : ''))) + '</td></tr>');
  });
  document.getElementById('resources').innerHTML = res.join('');
})();
</script>
</body>
</html>
)page";

}  // namespace

// `run_json` is one JSON object with the fields the script reads. Times are in milliseconds, as
// secs divides by 1000: 2500 shows as 2.50 s, 12000 as 12.0 s. An adapter without a start or end
// must leave that field out, since the script compares with undefined; a null would be shown as
// 0.00 s. The arrays stages, commandLine, adapters, flows and resources, and each adapter's
// segments, must be there even when empty, because the script calls their methods untested. If the
// text is not valid JSON, JSON.parse throws and the page keeps its headings with nothing filled
// in.
std::string ReportPage(const std::string& run_json) {
  std::string page;
  // The three sizes add up to the page's exact length, so the appends below need no further
  // allocation and a large record is not copied again while the string grows.
  page.reserve(kHead.size() + run_json.size() + kTail.size());
  page.append(kHead).append(run_json).append(kTail);
  return page;
}

}  // namespace tandor
