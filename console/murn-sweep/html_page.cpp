// SPDX-License-Identifier: MIT
// The sweep's HTML report: a fixed page (style, skeleton, script) around the
// JSON document. The script builds everything from the document, inserting
// its text as text only, so the page itself never changes with the data.
#include "console/murn-sweep/html_page.hpp"

#include <cstddef>

namespace murn::sweep {
namespace {

// Everything up to the opening of the element that holds the document. Its
// security policy lets the page load nothing and run only its own inline
// script and style. The colours of the outcomes and of the table live in
// custom properties only, where the chart, the badges and the table all
// take them from.
constexpr std::string_view page_start = R"page(<!DOCTYPE html>
<html lang="en">
<head>
<meta charset="utf-8">
<meta name="viewport" content="width=device-width, initial-scale=1">
<meta http-equiv="Content-Security-Policy" content="default-src 'none'; script-src 'unsafe-inline'; style-src 'unsafe-inline'">
<title>murn-sweep report</title>
<style>
:root {
  --c-handled: #009e73;
  --c-failed: #e69f00;
  --c-crashed: #d55e00;
  --c-hung: #7b4fa0;
  --c-not-reached: #8c8c8c;
  --c-other: #4a6b8a;
  --page: #f4f5f7;
  --panel: #ffffff;
  --ink: #1f2328;
  --muted: #59636e;
  --line: #d8dde3;
  --table-head: #e6ebf1;
  --row-odd: #ffffff;
  --row-even: #f0f3f7;
  --accent: #0b5cad;
}
* { box-sizing: border-box; }
body {
  margin: 0; padding: 20px 28px 40px; background: var(--page); color: var(--ink);
  font: 14px/1.45 system-ui, "Segoe UI", "DejaVu Sans", sans-serif;
}
h1 { font-size: 21px; margin: 0 0 6px; }
h2 { font-size: 16px; margin: 0 0 10px; }
code, .mono { font-family: "DejaVu Sans Mono", ui-monospace, monospace; font-size: 12.5px; }
section.panel {
  background: var(--panel); border: 1px solid var(--line); border-radius: 6px;
  padding: 14px 18px; margin: 0 0 16px;
}
#error { background: #fdecea; border-color: #e0a39a; color: #8a1f11; }
.command { display: block; white-space: pre-wrap; overflow-wrap: anywhere; margin: 2px 0 10px; }
dl.facts { display: flex; flex-wrap: wrap; gap: 4px 26px; margin: 0; }
dl.facts div { display: flex; gap: 6px; }
dl.facts dt { color: var(--muted); }
dl.facts dd { margin: 0; font-weight: 600; }
.facts-row { display: flex; align-items: baseline; gap: 12px; margin: 4px 0 0; }
.facts-title { flex: none; width: 76px; color: var(--muted); font-size: 11.5px; text-transform: uppercase; letter-spacing: .04em; }
.overview { display: grid; grid-template-columns: minmax(250px, 330px) minmax(0, 1fr); gap: 0 16px; }
@media (max-width: 800px) { .overview { grid-template-columns: minmax(0, 1fr); } }
#summary-cards { display: grid; grid-template-columns: repeat(2, minmax(0, 1fr)); gap: 8px; }
.card {
  padding: 6px 12px; border: 1px solid var(--line); border-radius: 6px;
  border-left-width: 6px; background: var(--panel);
}
.card .count { font-size: 20px; font-weight: 700; margin-right: 8px; }
.card .name { color: var(--muted); overflow-wrap: anywhere; }
.card.total { border-left-color: var(--ink); }
.o-handled { --c: var(--c-handled); }
.o-failed { --c: var(--c-failed); }
.o-crashed { --c: var(--c-crashed); }
.o-hung { --c: var(--c-hung); }
.o-not-reached { --c: var(--c-not-reached); }
.o-other { --c: var(--c-other); }
.card[class*="o-"] { border-left-color: var(--c); }
svg rect[class*="o-"] { fill: var(--c); }
.badge {
  display: inline-block; padding: 0 7px; border-radius: 9px; white-space: nowrap;
  background: var(--c); color: #fff; font-weight: 600; font-size: 12.5px;
}
.badge.o-failed { color: #1f2328; }
#chart svg { display: block; width: 100%; height: auto; }
#chart text { font-size: 13px; fill: var(--ink); }
#chart text.small { font-size: 12px; fill: var(--muted); }
#chart text.inside { font-size: 12px; font-weight: 700; fill: #fff; }
.controls { display: flex; flex-wrap: wrap; align-items: center; gap: 8px 18px; margin: 0 0 10px; }
.controls input[type="search"] {
  width: 260px; padding: 5px 8px; border: 1px solid var(--line); border-radius: 4px; font: inherit;
}
.controls fieldset { border: 0; margin: 0; padding: 0; display: flex; flex-wrap: wrap; gap: 4px 12px; }
.controls legend { float: left; margin-right: 8px; color: var(--muted); }
.controls label { display: inline-flex; align-items: center; gap: 4px; white-space: nowrap; }
p.shown { color: var(--muted); margin: 0 0 8px; font-size: 13px; }
a { color: var(--accent); }
.scroll { overflow-x: auto; }
table { border-collapse: collapse; width: 100%; }
th, td { text-align: left; padding: 5px 8px; vertical-align: top; }
td { overflow-wrap: anywhere; }
thead th { background: var(--table-head); border-bottom: 1px solid var(--line); white-space: nowrap; }
thead th button {
  all: unset; cursor: pointer; font-weight: 600; display: inline-flex; gap: 4px; align-items: center;
}
thead th button:focus-visible { outline: 2px solid var(--accent); outline-offset: 2px; }
thead th .arrow { color: var(--muted); font-size: 11px; min-width: 10px; }
#runs-body tr:nth-child(odd) { background: var(--row-odd); }
#runs-body tr:nth-child(even) { background: var(--row-even); }
td.num { text-align: right; font-variant-numeric: tabular-nums; white-space: nowrap; }
th.num { text-align: right; }
td.reproduce code { white-space: pre-wrap; font-size: 12px; }
td.reproduce { min-width: 280px; }
td.description { min-width: 180px; }
td.status { white-space: nowrap; }
.empty { color: var(--muted); font-style: italic; margin: 8px 0 0; }
ul.uncovered { margin: 0; padding-left: 20px; }
</style>
</head>
<body>
<header>
<h1>murn-sweep report</h1>
</header>
<section class="panel" id="error" hidden role="alert"></section>
<main id="report" hidden>
<section class="panel" id="run-facts" aria-labelledby="run-facts-title">
<h2 id="run-facts-title">Program</h2>
<code class="command" id="program"></code>
<div class="facts-row"><div class="facts-title">Options</div><dl class="facts" id="options"></dl></div>
<div class="facts-row"><div class="facts-title">Baseline</div><dl class="facts" id="baseline"></dl></div>
</section>
<div class="overview">
<section class="panel" id="summary" aria-labelledby="summary-title">
<h2 id="summary-title">Summary</h2>
<div id="summary-cards"></div>
</section>
<section class="panel" id="chart" aria-labelledby="chart-title">
<h2 id="chart-title">Outcomes per module</h2>
</section>
</div>
<section class="panel" id="runs" aria-labelledby="runs-title">
<h2 id="runs-title">Runs</h2>
<div class="controls">
<input type="search" id="filter" placeholder="Filter runs (all columns)" aria-label="Filter runs">
<fieldset id="outcome-filter"><legend>Outcomes</legend></fieldset>
</div>
<p class="shown"><span id="shown" aria-live="polite"></span> &middot; <a id="view-link" href="#">link to this view</a></p>
<div class="scroll">
<table id="runs-table">
<thead><tr id="runs-head"></tr></thead>
<tbody id="runs-body"></tbody>
</table>
</div>
<p class="empty" id="runs-empty" hidden></p>
</section>
<section class="panel" id="uncovered" aria-labelledby="uncovered-title">
<h2 id="uncovered-title">Uncovered FIPs</h2>
</section>
</main>
<script type="application/json" id="sweep-data">)page";

// The rest of the page: the end of the document's element, and the script.
constexpr std::string_view page_end = R"page(</script>
<script>
'use strict';
(function () {
// Outcomes in the order of the summary, the chart and the outcome column's
// sort (from a run that went well to one that went furthest astray).
const OUTCOMES = ['handled', 'failed', 'crashed', 'hung', 'not reached'];
const SVG_NS = 'http://www.w3.org/2000/svg';
const NONE = '\u2014';

function byId(id) { return document.getElementById(id); }

// An element with text content only: data never reaches the markup parser.
function el(tag, className, text) {
  const node = document.createElement(tag);
  if (className) node.className = className;
  if (text !== undefined) node.textContent = text;
  return node;
}

function svg(tag, attributes, text) {
  const node = document.createElementNS(SVG_NS, tag);
  for (const [name, value] of Object.entries(attributes || {})) node.setAttribute(name, String(value));
  if (text !== undefined) node.textContent = text;
  return node;
}

function isNumber(v) { return typeof v === 'number' && Number.isFinite(v); }

function missing(v) { return v === null || v === undefined || v === ''; }

function show(v) {
  if (missing(v)) return NONE;
  return typeof v === 'object' ? JSON.stringify(v) : String(v);
}

function ms(v) { return isNumber(v) ? v.toFixed(1) : NONE; }

// The class that gives an outcome its colour; an outcome this page does not
// know still gets one, so that it shows.
function outcomeClass(outcome) {
  return OUTCOMES.includes(outcome) ? 'o-' + outcome.replace(/ /g, '-') : 'o-other';
}

// Quoted as a POSIX shell reads it, so the line can be pasted.
function shellWord(word) {
  const s = String(word);
  return /^[A-Za-z0-9_@%+=:,.\/-]+$/.test(s) ? s : "'" + s.replace(/'/g, "'\\''") + "'";
}

function statusText(run) {
  if (run.signal) return run.signal;
  return isNumber(run.exit_status) ? 'exit ' + run.exit_status : NONE;
}

// The sort value of an exit status or signal: exit statuses by number, then
// signals by name.
function statusValue(run) {
  if (isNumber(run.exit_status) && !run.signal) return run.exit_status;
  return run.signal ? String(run.signal) : null;
}

// The known outcomes, then whatever others the runs have, in their order.
function outcomeNames(runs) {
  const unknown = new Set(runs.map(r => r.outcome).filter(o => !OUTCOMES.includes(o)));
  return OUTCOMES.concat([...unknown]);
}

function sum(values) { return values.reduce((a, b) => a + b, 0); }

function outcomeRank(outcome) {
  const i = OUTCOMES.indexOf(outcome);
  return i < 0 ? OUTCOMES.length : i;
}

// The table's columns: the key names a column in the view's link, `value`
// is what it sorts by, `text` what it shows and the filter searches.
const COLUMNS = [
  {key: 'index', label: '#', num: true, value: r => r.index, text: r => String(r.index + 1)},
  {key: 'module', label: 'Module', value: r => r.module, text: r => show(r.module)},
  {key: 'id', label: 'FIP', num: true, value: r => r.id, text: r => show(r.id)},
  {key: 'description', label: 'Description', value: r => r.description, text: r => show(r.description)},
  {key: 'occasion', label: 'Occasion', num: true, value: r => r.occasion, text: r => show(r.occasion)},
  {key: 'outcome', label: 'Outcome', value: r => outcomeRank(r.outcome), text: r => show(r.outcome)},
  {key: 'status', label: 'Exit / signal', value: statusValue, text: statusText},
  {key: 'time_ms', label: 'Time (ms)', num: true, value: r => r.time_ms, text: r => ms(r.time_ms)},
  {key: 'reproduce', label: 'Reproduce', value: r => r.reproduce, text: r => show(r.reproduce)},
];

// Numbers before strings, numbers by value, strings by their text (a run
// of digits in one by its value).
function compareValues(a, b) {
  const aNum = isNumber(a), bNum = isNumber(b);
  if (aNum && bNum) return a - b;
  if (aNum !== bNum) return aNum ? -1 : 1;
  return String(a).localeCompare(String(b), undefined, {numeric: true});
}

function renderFacts(list, facts) {
  for (const [name, value] of facts) {
    const item = el('div');
    item.append(el('dt', '', name), el('dd', '', value));
    list.append(item);
  }
}

function renderProgram(doc) {
  const program = Array.isArray(doc.program) ? doc.program : [];
  byId('program').textContent = program.map(shellWord).join(' ') || NONE;
  if (program.length) document.title = 'murn-sweep: ' + program.map(shellWord).join(' ');
  const options = doc.options && typeof doc.options === 'object' ? doc.options : {};
  renderFacts(byId('options'), Object.entries(options).map(([k, v]) => [k.replace(/_/g, ' '), show(v)]));
  const base = doc.baseline || {};
  renderFacts(byId('baseline'), [
    ['outcome', statusText(base)],
    ['time', ms(base.time_ms) + ' ms'],
    ['output', show(base.output_bytes) + ' bytes'],
    ['sweep took', isNumber(doc.elapsed_ms) ? (doc.elapsed_ms / 1000).toFixed(2) + ' s' : NONE],
  ]);
}

// Outcome counts as the document states them; an outcome it leaves out is
// counted from the runs.
function outcomeCounts(doc, runs) {
  const counted = {};
  for (const run of runs) counted[run.outcome] = (counted[run.outcome] || 0) + 1;
  const stated = doc.summary && typeof doc.summary === 'object' ? doc.summary : {};
  return outcomeNames(runs).map(o => [o, isNumber(stated[o]) ? stated[o] : (counted[o] || 0)]);
}

function renderSummary(doc, runs) {
  const cards = byId('summary-cards');
  const total = el('div', 'card total');
  total.append(el('span', 'count', String(runs.length)), el('span', 'name', 'runs'));
  total.dataset.outcome = 'total';
  cards.append(total);
  for (const [outcome, count] of outcomeCounts(doc, runs)) {
    const card = el('div', 'card ' + outcomeClass(outcome));
    card.dataset.outcome = outcome;
    card.append(el('span', 'count', String(count)), el('span', 'name', outcome));
    cards.append(card);
  }
  const fips = Array.isArray(doc.fips) ? doc.fips.length : 0;
  const uncovered = Array.isArray(doc.uncovered) ? doc.uncovered.length : 0;
  const note = el('p', 'empty', fips + ' FIP' + (fips === 1 ? '' : 's') + ' swept, ' + uncovered + ' uncovered');
  byId('summary').append(note);
}

// Per module, in the order the sweep first ran it, the runs of each outcome.
function countsByModule(runs) {
  const modules = new Map();
  for (const run of runs) {
    const name = show(run.module);
    if (!modules.has(name)) modules.set(name, new Map());
    const counts = modules.get(name);
    counts.set(run.outcome, (counts.get(run.outcome) || 0) + 1);
  }
  return modules;
}

function chartLegend(chart, outcomes, y) {
  let x = 0;
  for (const outcome of outcomes) {
    chart.append(svg('rect', {x: x, y: y, width: 14, height: 14, rx: 2, class: outcomeClass(outcome) + ' swatch'}));
    chart.append(svg('text', {x: x + 20, y: y + 12}, outcome));
    x += 34 + outcome.length * 8;
  }
}

// Stacked horizontal bars, one per module, as long as its runs; each segment
// carries its count, and a line under the bar spells the counts out, so the
// chart reads without its colours.
function renderChart(runs) {
  const section = byId('chart');
  if (!runs.length) {
    section.append(el('p', 'empty', 'No runs to chart.'));
    return;
  }
  const modules = countsByModule(runs);
  const seen = new Set(runs.map(r => r.outcome));
  const outcomes = outcomeNames(runs).filter(o => seen.has(o));
  // Drawn at the panel's width, so its text keeps the page's size; the
  // view box scales it when the window changes.
  const width = Math.max(480, Math.floor(section.clientWidth - 36));
  const labelWidth = 150, barWidth = width - labelWidth - 60, barHeight = 22, rowHeight = 52, top = 34;
  const height = top + modules.size * rowHeight;
  const chart = svg('svg', {viewBox: '0 0 ' + width + ' ' + height, width: width, height: height,
    role: 'img', 'aria-label': 'Outcomes per module'});
  chartLegend(chart, outcomes, 0);
  const most = Math.max(...[...modules.values()].map(c => sum([...c.values()])));
  let y = top;
  for (const [module, counts] of modules) {
    const total = sum([...counts.values()]);
    const name = module.length > 20 ? module.slice(0, 19) + '\u2026' : module;
    const label = svg('text', {x: 0, y: y + 16}, name);
    label.append(svg('title', {}, module));
    chart.append(label);
    let x = labelWidth;
    const parts = [];
    for (const outcome of outcomes) {
      const count = counts.get(outcome) || 0;
      if (!count) continue;
      const w = barWidth * count / most;
      const rect = svg('rect', {x: x.toFixed(2), y: y, width: w.toFixed(2), height: barHeight,
        class: outcomeClass(outcome) + ' segment', 'data-module': module, 'data-outcome': outcome, 'data-count': count});
      rect.append(svg('title', {}, module + ': ' + count + ' ' + outcome));
      chart.append(rect);
      if (w >= 10 + 8 * String(count).length) {
        chart.append(svg('text', {x: (x + w / 2).toFixed(2), y: y + 16, 'text-anchor': 'middle', class: 'inside'}, String(count)));
      }
      parts.push(count + ' ' + outcome);
      x += w;
    }
    chart.append(svg('text', {x: (x + 6).toFixed(2), y: y + 16}, String(total)));
    chart.append(svg('text', {x: labelWidth, y: y + barHeight + 16, class: 'small'}, parts.join(' \u00b7 ')));
    y += rowHeight;
  }
  section.append(chart);
}

function renderUncovered(doc) {
  const section = byId('uncovered');
  const list = Array.isArray(doc.uncovered) ? doc.uncovered : [];
  if (!list.length) {
    section.append(el('p', 'empty', 'None: the baseline reached every declared FIP.'));
    return;
  }
  const ul = el('ul', 'uncovered');
  for (const fip of list) {
    const item = el('li');
    item.append(el('code', '', show(fip.module) + ' ' + show(fip.id)), document.createTextNode(' ' + show(fip.description)));
    ul.append(item);
  }
  section.append(ul);
}

// The view: sort column and direction, filter text, outcomes shown. A link
// such as #sort=time_ms:desc&filter=sensor&outcome=crashed,hung opens the
// page in that view; the page keeps its address in step with the view.
function defaultView() {
  return {sort: 'index', desc: false, filter: '', outcomes: null};
}

function viewFromHash(hash) {
  const view = defaultView();
  const params = new URLSearchParams(hash.replace(/^#/, ''));
  const sort = (params.get('sort') || '').split(':');
  if (COLUMNS.some(c => c.key === sort[0])) {
    view.sort = sort[0];
    view.desc = sort[1] === 'desc';
  }
  view.filter = params.get('filter') || '';
  if (params.has('outcome')) view.outcomes = new Set(params.get('outcome').split(',').filter(Boolean));
  return view;
}

function hashFromView(view) {
  const params = new URLSearchParams();
  if (view.sort !== 'index' || view.desc) params.set('sort', view.sort + (view.desc ? ':desc' : ':asc'));
  if (view.filter) params.set('filter', view.filter);
  if (view.outcomes) params.set('outcome', [...view.outcomes].join(','));
  const text = params.toString();
  return text ? '#' + text : '';
}

function makeRow(run) {
  const tr = el('tr');
  for (const column of COLUMNS) {
    const td = el('td', column.num ? 'num' : column.key);
    const text = column.text(run);
    if (column.key === 'outcome') td.append(el('span', 'badge ' + outcomeClass(run.outcome), text));
    else if (column.key === 'reproduce' && !missing(run.reproduce)) td.append(el('code', '', text));
    else td.textContent = text;
    tr.append(td);
  }
  return tr;
}

// Ties keep the sweep's order in both directions, and runs without a value
// come last in both.
function sortedRows(rows, view) {
  const column = COLUMNS.find(c => c.key === view.sort);
  const sign = view.desc ? -1 : 1;
  return rows.slice().sort((a, b) => {
    const va = column.value(a.run), vb = column.value(b.run);
    const ma = missing(va), mb = missing(vb);
    if (ma || mb) return ma === mb ? a.run.index - b.run.index : (ma ? 1 : -1);
    return sign * compareValues(va, vb) || a.run.index - b.run.index;
  });
}

// A row shows when its outcome is ticked and its text has every word of the
// filter, in any column.
function visibleRows(rows, view) {
  const words = view.filter.toLowerCase().split(/\s+/).filter(Boolean);
  return rows.filter(row => (!view.outcomes || view.outcomes.has(row.run.outcome))
    && words.every(w => row.haystack.includes(w)));
}

// The column headers, each a button that sorts by its column.
function makeHeaders(onSort) {
  const head = byId('runs-head');
  return COLUMNS.map(column => {
    const th = el('th', column.num ? 'num' : '');
    th.scope = 'col';
    const button = el('button');
    button.type = 'button';
    button.append(el('span', '', column.label), el('span', 'arrow'));
    button.addEventListener('click', () => onSort(column.key));
    th.append(button);
    head.append(th);
    return th;
  });
}

// A box per outcome; onChange gets the ticked outcomes, null for all.
function makeOutcomeBoxes(outcomes, onChange) {
  const boxes = new Map();
  for (const outcome of outcomes) {
    const label = el('label');
    const box = el('input');
    box.type = 'checkbox';
    box.value = outcome;
    box.addEventListener('change', () => {
      const ticked = new Set([...boxes].filter(([, b]) => b.checked).map(([o]) => o));
      onChange(ticked.size === boxes.size ? null : ticked);
    });
    boxes.set(outcome, box);
    label.append(box, el('span', 'badge ' + outcomeClass(outcome), outcome));
    byId('outcome-filter').append(label);
  }
  return boxes;
}

function makeTable(runs, outcomes) {
  const rows = runs.map(run => ({
    run: run,
    tr: makeRow(run),
    haystack: COLUMNS.map(c => c.text(run)).join('\n').toLowerCase(),
  }));
  let view = viewFromHash(location.hash);
  // A click sorts by the column, ascending first; the next click on the
  // same column turns the order round.
  const headers = makeHeaders(key => {
    view.desc = view.sort === key ? !view.desc : false;
    view.sort = key;
    update(true);
  });
  const boxes = makeOutcomeBoxes(outcomes, ticked => { view.outcomes = ticked; update(true); });
  const filter = byId('filter');
  filter.addEventListener('input', () => { view.filter = filter.value; update(true); });
  window.addEventListener('hashchange', () => { view = viewFromHash(location.hash); update(false); });

  function update(toAddress) {
    filter.value = view.filter;
    for (const [outcome, box] of boxes) box.checked = !view.outcomes || view.outcomes.has(outcome);
    COLUMNS.forEach((column, i) => {
      const sorted = column.key === view.sort;
      headers[i].setAttribute('aria-sort', sorted ? (view.desc ? 'descending' : 'ascending') : 'none');
      headers[i].querySelector('.arrow').textContent = sorted ? (view.desc ? '\u25bc' : '\u25b2') : '';
    });
    const shown = visibleRows(sortedRows(rows, view), view);
    byId('runs-body').replaceChildren(...shown.map(row => row.tr));
    byId('shown').textContent = 'Showing ' + shown.length + ' of ' + rows.length + ' run' + (rows.length === 1 ? '' : 's');
    const empty = byId('runs-empty');
    empty.hidden = shown.length > 0;
    empty.textContent = rows.length ? 'No run matches the filter.' : 'The sweep made no runs.';
    const hash = hashFromView(view);
    byId('view-link').href = hash || '#';
    // A page opened from a file may refuse to rewrite its address; the view
    // changes all the same.
    if (toAddress && hash !== location.hash) {
      try { history.replaceState(null, '', hash || location.pathname + location.search); } catch (e) { }
    }
  }
  update(false);
}

function fail(message) {
  const box = byId('error');
  box.textContent = message;
  box.hidden = false;
}

function main() {
  let doc;
  try {
    doc = JSON.parse(byId('sweep-data').textContent);
  } catch (e) {
    fail('The report holds no readable sweep document: ' + e.message);
    return;
  }
  if (!doc || doc.format !== 'murn-sweep') {
    fail('The embedded document is not a murn-sweep document.');
    return;
  }
  const runs = (Array.isArray(doc.runs) ? doc.runs : []).filter(r => r && typeof r === 'object')
    .map((r, index) => Object.assign({}, r, {index: index}));
  // Shown before it is filled: the chart takes its width from the layout.
  byId('report').hidden = false;
  renderProgram(doc);
  renderSummary(doc, runs);
  renderChart(runs);
  makeTable(runs, outcomeNames(runs));
  renderUncovered(doc);
}

main();
})();
</script>
</body>
</html>
)page";

// Writes all of text or reports failure, and is the one place where this page's bytes enter the
// stream. True means only that stdio accepted the bytes. They may still sit in the stream's
// buffer, so a full disk can show up later, at the flush in write_html_page. After false, part of
// the text may already have been written, and nothing here takes it back.
bool write_text(std::FILE *out, std::string_view text) {
    // With an element size of 1, fwrite returns a number of bytes, so any short write differs from
    // text.size(). The empty case is answered first for two reasons: an empty view may hold a null
    // data pointer, which need not be handed to fwrite, and callers below regularly pass empty
    // pieces, for example when two escaped characters stand side by side.
    return text.empty() || std::fwrite(text.data(), 1, text.size(), out) == text.size();
}

// The document inside a script element, with the characters that could end
// the element or open markup in it (</script>, <!--) written as JSON escapes,
// which JSON.parse turns back into the same text. Outside strings, valid
// JSON has none of them.
bool write_embedded_json(std::FILE *out, std::string_view json) {
    // start is the first byte not yet written. Throughout the loop everything before start has
    // gone out, escaped where needed, and the bytes from start up to i need no escape. Unchanged
    // stretches therefore go out in one piece instead of byte by byte, and the document is never
    // copied into a second string.
    std::size_t start = 0;
    // Going byte by byte is sound for UTF-8 text: every byte of a multi-byte character is 0x80 or
    // higher, so none can be taken for one of the three ASCII characters looked for. The loop
    // doesn't parse the JSON or check it. A malformed document passes through as it is, and the
    // page's script then shows an error when JSON.parse throws.
    for (std::size_t i = 0; i < json.size(); ++i) {
        // Set only by the three cases that need an escape; the default case leaves the round
        // before it is used, so the writes below never see it empty. A new case has to set it too,
        // or the character would vanish from the document: it is left out of the stretch written
        // before it, and start then moves past it.
        std::string_view escape;
        switch (json[i]) {
        // The doubled backslash is C++ spelling; what goes out is six characters, a backslash
        // followed by u003c. This is the escape that matters most: neither a closing script tag
        // nor a comment opening can exist without '<'. A closing script tag of 9 characters in a
        // description becomes 19, since its two angle brackets grow by 5 each, and the parser sees
        // plain text there.
        case '<': escape = "\\u003c"; break;
        // With this character escaped as well, the end of a markup comment cannot appear in the
        // data either. The script treats such text as ordinary: a description such as "a > b"
        // comes out of JSON.parse unchanged, and is then inserted through textContent, which does
        // not parse it as markup.
        case '>': escape = "\\u003e"; break;
        // In ordinary markup this character begins an entity. An HTML parser leaves it alone
        // inside a script element, so the escape changes nothing for the reader; it keeps the
        // embedded text free of all three characters that markup treats specially. A program
        // argument such as "a&b" is restored by JSON.parse before the page shows it.
        case '&': escape = "\\u0026"; break;
        // This continue belongs to the for loop, not to the switch: it goes straight to the next
        // byte and skips the writes below. A break here would instead fall through to them with an
        // empty escape, and each ordinary character would be dropped.
        default: continue;
        }
        // First the untouched stretch, then the escape that replaces json[i]; the order is that of
        // the document. For the five characters "a<b" with their quotes, '<' is at index 2: the
        // bytes 0 and 1 go out, then the escape, start becomes 3, and the final write adds b and
        // the closing quote. A backslash before the character does no harm: valid JSON has no
        // escape made of a backslash and one of these three, so any backslashes there come in
        // pairs and cannot swallow the new one.
        if (!write_text(out, json.substr(start, i - start)) || !write_text(out, escape)) {
            // Stops at the first failed write, because a document with a gap is of no use. The
            // bytes already passed to the stream stay there.
            return false;
        }
        // Steps over the character just replaced; with start = i it would be written a second
        // time, unescaped, as the first byte of the next stretch.
        start = i + 1;
    }
    // Writes what follows the last escaped character, or the whole document when there was none.
    // If the last byte was escaped, start equals json.size(); substr allows that position and
    // gives an empty view, which write_text accepts. An empty document also ends here with
    // success, although the page will then show its error panel, since JSON.parse refuses empty
    // text.
    return write_text(out, json.substr(start));
}

}  // namespace

// Joins the fixed start, the escaped document and the fixed end into one page. The stream stays
// open and remains the caller's to close. True speaks for the writing alone: whether json is a
// document the page understands is settled in the browser, where the script wants an object whose
// format is "murn-sweep" and otherwise fills the error panel. After false the output may hold an
// incomplete page.
bool write_html_page(std::FILE *out, std::string_view json) {
    // The order is fixed by the markup: page_start ends just after the opening tag of the element
    // with the id sweep-data, and page_end begins with that element's closing tag, so the document
    // must come between them with nothing else. The && stops at the first failure, so no closing
    // part is put after a broken document.
    bool written = write_text(out, page_start) && write_embedded_json(out, json) && write_text(out, page_end);
    // The flush stands first so that it runs even after a failed write, and because the error it
    // finds may be the only sign of a full disk: a small page can fit in the buffer, and then
    // every fwrite succeeds without reaching the file. written carries the result of the three
    // parts. ferror adds the stream's own error mark, which stays set until it is cleared, so an
    // error from before this call also makes the result false.
    return std::fflush(out) == 0 && written && !std::ferror(out);
}

}  // namespace murn::sweep
