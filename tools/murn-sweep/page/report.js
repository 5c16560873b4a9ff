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

function signatureText(run) { return isNumber(run.signature) ? '#' + run.signature : NONE; }

// "name (file.c:12)", else what is known of the frame.
function frameText(frame) {
  const f = frame && typeof frame === 'object' ? frame : {};
  const base = v => String(v).split('/').pop();
  const where = !missing(f.file) && isNumber(f.line) ? base(f.file) + ':' + f.line
    : (missing(f.object) ? '?' : base(f.object)) + '+' + show(f.offset);
  return missing(f.function) ? where : f.function + ' (' + where + ')';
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
  {key: 'signature', label: 'Signature', num: true, value: r => r.signature, text: signatureText},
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

// What the document says to read before its runs, as text.
function renderNotes(doc) {
  const notes = (Array.isArray(doc.notes) ? doc.notes : []).filter(n => !missing(n));
  byId('notes-list').replaceChildren(...notes.map(n => el('li', '', show(n))));
  byId('notes').hidden = notes.length === 0;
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

// Each signature once: its outcome and status, how many runs and which FIPs
// and occasions lead to it, its frames, a command that repeats it, and a
// link to the view of its runs.
function renderSignatures(doc, runs) {
  const section = byId('signatures');
  const list = (Array.isArray(doc.signatures) ? doc.signatures : []).filter(s => s && typeof s === 'object');
  if (!list.length) {
    section.append(el('p', 'empty', 'None: no run crashed or hung.'));
    return;
  }
  for (const signature of list) {
    const item = el('article', 'signature');
    item.dataset.signature = show(signature.id);
    const ids = Array.isArray(signature.runs) ? signature.runs.filter(i => runs[i]) : [];
    const head = el('h3');
    head.append(el('span', 'badge ' + outcomeClass(signature.outcome), show(signature.outcome)),
      document.createTextNode(' #' + show(signature.id) + ' ' + show(signature.status) + ', ' + ids.length + ' run'
        + (ids.length === 1 ? '' : 's')));
    const byFip = new Map();
    for (const i of ids) {
      const name = show(runs[i].module) + ':' + show(runs[i].id);
      if (!byFip.has(name)) byFip.set(name, []);
      byFip.get(name).push(show(runs[i].occasion));
    }
    const where = el('p', 'occasions', [...byFip].map(([name, o]) => name + ' occasion' + (o.length === 1 ? ' ' : 's ')
      + o.join(', ')).join('; '));
    const frames = el('ol', 'frames');
    for (const frame of Array.isArray(signature.frames) ? signature.frames : []) frames.append(el('li', '', frameText(frame)));
    const repro = el('code', 'command', show(signature.repro));
    const link = el('a', 'runs-link', 'its runs in the table');
    link.href = '#signature=' + encodeURIComponent(show(signature.id));
    item.append(head, where, frames, repro, link);
    section.append(item);
  }
  if (!missing(doc.frames_unresolved)) section.append(el('p', 'empty', 'Frames unresolved: ' + show(doc.frames_unresolved)));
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
  return {sort: 'index', desc: false, filter: '', outcomes: null, signature: null};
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
  if (/^[0-9]+$/.test(params.get('signature') || '')) view.signature = Number(params.get('signature'));
  return view;
}

function hashFromView(view) {
  const params = new URLSearchParams();
  if (view.sort !== 'index' || view.desc) params.set('sort', view.sort + (view.desc ? ':desc' : ':asc'));
  if (view.filter) params.set('filter', view.filter);
  if (view.outcomes) params.set('outcome', [...view.outcomes].join(','));
  if (view.signature !== null) params.set('signature', String(view.signature));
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

// A row shows when its outcome is ticked, it has the view's signature (if
// any), and its text has every word of the filter, in any column.
function visibleRows(rows, view) {
  const words = view.filter.toLowerCase().split(/\s+/).filter(Boolean);
  return rows.filter(row => (!view.outcomes || view.outcomes.has(row.run.outcome))
    && (view.signature === null || row.run.signature === view.signature)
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
  renderNotes(doc);
  renderProgram(doc);
  renderSummary(doc, runs);
  renderChart(runs);
  renderSignatures(doc, runs);
  makeTable(runs, outcomeNames(runs));
  renderUncovered(doc);
}

main();
})();
