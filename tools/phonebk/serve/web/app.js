'use strict';
// The page of `phonebk serve`. Everything it shows comes from the server's
// JSON interface: the whole list is read once (and again after every change
// and whenever the page comes back into view, so that changes made from the
// command line show up too) and searched here, key by key. Text from the book
// is only ever set as text, never as markup.

// The access token comes in the fragment of the address the server printed
// (a browser never sends a fragment to a server) and is kept in this tab's
// session storage, which the pages of other ports cannot read; it leaves the
// address bar at once. Every API call carries it in a header; a change also
// carries the session token that the page asks for with it.
const token = (() => {
  const given = /(?:^#|&)token=([0-9a-f]+)/.exec(location.hash);
  if (given) {
    sessionStorage.setItem('phonebk-token', given[1]);
    history.replaceState(null, '', location.pathname);
  }
  return sessionStorage.getItem('phonebk-token') || '';
})();
let session = '';

const $ = (id) => document.getElementById(id);
const PAGE = 100;         // rows of the table at a time
const PICKER = 100;       // individuals the member picker shows at a time
let info = null;          // the book's header and counts
let all = [];             // every entry, in slot order
let bySlot = new Map();
let sorted = [];          // `all` in the table's order
let hits = [];            // the entries of the search, in the table's order
let serverHits = null;    // the slots a wildcard or word search found, or null
let page = 0;
let sort = { key: 'slot', dir: 1 };
let current = null;       // the entry in the detail view
let editing = null;       // { mode: 'individual' | 'group' | 'edit', entry, from, snapshot }
let chosen = new Set();   // the members ticked in the group form
let listRead = 0;         // when the list was last read (ms)

// Every request of the page: the method, the path, a JSON body or a file,
// and whether the answer is a download.
async function api(method, path, { body, file, download } = {}) {
  const options = { method, headers: { 'X-Phonebk-Token': token }, credentials: 'omit' };
  if (method === 'POST') {
    if (!session) {
      const s = await api('GET', '/api/session');
      if (!s.ok) return s;
      session = s.data.session;
    }
    options.headers['X-Phonebk-Session'] = session;
    if (file !== undefined) {
      options.body = file;
      options.headers['Content-Type'] = 'application/octet-stream';
    } else {
      options.headers['Content-Type'] = 'application/json';
      options.body = JSON.stringify(body || {});
    }
  }
  let response;
  try {
    response = await fetch(path, options);
  } catch (e) {
    return { ok: false, status: 0, data: { error: 'the server cannot be reached: is `phonebk serve` still running?' } };
  }
  if (download && response.ok) {
    const named = /filename="([^"]+)"/.exec(response.headers.get('Content-Disposition') || '');
    return { ok: true, status: response.status, data: {}, blob: await response.blob(), filename: named ? named[1] : 'phonebook' };
  }
  let data;
  try {
    data = await response.json();
  } catch (e) {
    data = { error: 'the server answered ' + response.status };
  }
  if (!response.ok && data.rule && pageHints[data.rule]) data.error += ' ' + pageHints[data.rule];
  return { ok: response.ok, status: response.status, data };
}

// What the page offers for a refusal, by the rule the tool names (its
// message names no control of any front end).
const pageHints = {
  'book-damaged': 'Repair the book (the button above the list) to change it again.',
  'book-damaged-header': 'Repair the book to read it again.',
  'book-damaged-links': 'Repair the book to change it again.',
  'search-withheld': 'Repair the book to search it again.',
  'compact-damaged': 'Repair the book first: it compacts what it can read.',
  'compact-cannot-copy': 'Repair the book first.',
  'book-busy': 'Try again in a moment.',
  'book-full': 'Remove an entry to make room.',
  'text-encoding': 'Save the file as UTF-8 and import it again.',
  'csv-no-name': 'Give a column the title “name” in the first row of the file.',
};

function plural(n, one, many) { return n.toLocaleString('en') + ' ' + (n === 1 ? one : many); }

function labelName(k) {
  const label = (info && info.labels && info.labels[k] || '').replace(/[ :]+$/, '');
  return label || 'field ' + k;
}

// The key of each field in an entry's "fields", in the book's field order:
// its label, or "field K" where an earlier field has that label already.
function fieldKeys() {
  const keys = [];
  const n = info ? info.fieldCount : 0;
  for (let k = 0; k < n; ++k) {
    const label = labelName(k);
    keys.push(keys.includes(label) ? 'field ' + k : label);
  }
  return keys;
}

function nameOf(slot) {
  const e = bySlot.get(slot);
  return e ? e.name : '(slot ' + slot + ')';
}

function element(tag, text, attributes) {
  const e = document.createElement(tag);
  if (text !== undefined && text !== null) e.textContent = String(text);
  for (const [k, v] of Object.entries(attributes || {})) e.setAttribute(k, v);
  return e;
}

// ---- Searching -------------------------------------------------------------

// Lower case, with where each folded character came from in the text
// (`from` is null where that is the same place, as in ASCII text).
function fold(text) {
  if (/^[\x00-\x7f]*$/.test(text)) return { s: text.toLowerCase(), from: null };
  let s = '';
  const from = [];
  for (let i = 0; i < text.length;) {
    const ch = String.fromCodePoint(text.codePointAt(i));
    const low = ch.toLowerCase();
    for (let k = 0; k < low.length; ++k) from.push(i);
    s += low;
    i += ch.length;
  }
  from.push(text.length);
  return { s, from };
}

// A number as it is dialled: its digits, a leading + as 00.
function dialled(text) {
  let s = '';
  const from = [];
  const start = text.search(/\S/);
  for (let i = 0; i < text.length; ++i) {
    if (i === start && text[i] === '+') { s += '00'; from.push(i, i); }
    if (text[i] >= '0' && text[i] <= '9') { s += text[i]; from.push(i); }
  }
  from.push(text.length);
  return { s, from };
}

const looksDialled = (q) => /\d/.test(q) && /^[\d\s+().\-/]+$/.test(q);

// The texts of an entry that the search looks in: [part, text].
function texts(e) {
  const t = [['name', e.name]];
  if (e.type !== 'group') t.push(['number', e.number || '']);
  for (const [k, v] of Object.entries(e.fields || {})) if (v) t.push([k, v]);
  return t;
}

// What the search looks in, lower-cased and dialled once per reading of the list.
function indexEntry(e) {
  e._text = texts(e).map(([, v]) => v.toLowerCase());
  e._dial = e.type === 'group' ? '' : dialled(e.number || '').s;
}

// A search: its text folded and dialled, and whether an entry matches it.
function searchOf(q) {
  const needle = q.toLowerCase();
  const digits = looksDialled(q) ? dialled(q).s : '';
  const matches = (e) => {
    if (!e._text) indexEntry(e);
    return e._text.some((v) => v.includes(needle)) || (digits !== '' && e._dial.includes(digits));
  };
  return { q, needle: fold(q).s, digits, matches };
}

let search = searchOf('');

// Each place the search found in the text, as [start, end) pairs.
function spansOf(text, part) {
  const spans = [];
  if (!search.needle) return spans;
  const f = fold(text);
  const at = (i) => (f.from ? f.from[i] : i);
  const n = search.needle.length;
  for (let i = f.s.indexOf(search.needle); i >= 0; i = f.s.indexOf(search.needle, i + n)) spans.push([at(i), at(i + n)]);
  if (!spans.length && part === 'number' && search.digits) {
    const d = dialled(text);
    const i = d.s.indexOf(search.digits);
    if (i >= 0) spans.push([d.from[i], d.from[i + search.digits.length - 1] + 1]);
  }
  return spans;
}

// The text as nodes, each of its spans in a <mark>.
function marked(text, spans) {
  const nodes = [];
  let done = 0;
  for (const [a, b] of spans) {
    if (a < done) continue;
    if (a > done) nodes.push(document.createTextNode(text.slice(done, a)));
    nodes.push(element('mark', text.slice(a, b)));
    done = b;
  }
  if (done < text.length) nodes.push(document.createTextNode(text.slice(done)));
  return nodes;
}

function mode() { return $('mode').value; }

// The search of the box, run again: in the page for a plain text, by the
// server for a wildcard or word search (the tool's own searches).
let pending = 0;
async function runSearch() {
  const q = $('q').value.trim();
  page = 0;
  if (mode() === 'text' || !q) {
    serverHits = null;
    search = searchOf(mode() === 'text' ? q : '');
    filter();
    return;
  }
  search = searchOf('');
  const mine = ++pending;
  const r = await api('GET', '/api/entries?q=' + encodeURIComponent(q) + (mode() === 'words' ? '&words=1' : ''));
  if (mine !== pending) return;  // a later key has its own answer coming
  serverHits = new Set(r.ok ? r.data.entries.map((e) => e.slot) : []);
  filter(r.ok ? '' : r.data.error);
}

function filter(error) {
  const q = $('q').value.trim();
  if (serverHits) hits = sorted.filter((e) => serverHits.has(e.slot));
  else hits = search.needle ? sorted.filter(search.matches) : sorted;
  $('list-message').textContent = [error, listWarning].filter(Boolean).join(' — ');
  renderTable();
}

// ---- The table -------------------------------------------------------------

const collator = new Intl.Collator(undefined, { sensitivity: 'base', numeric: true });

function resort() {
  const key = sort.key;
  const value = (e) => (key === 'count' ? (e.type === 'group' ? e.members.length : -1) : e[key] === undefined ? '' : e[key]);
  sorted = all.slice().sort((a, b) => {
    const x = value(a), y = value(b);
    const c = typeof x === 'number' && typeof y === 'number' ? x - y : collator.compare(String(x), String(y));
    return (c || a.slot - b.slot) * sort.dir;
  });
}

// A row's cells are set again only where what they show has changed, so
// that a key which leaves a row as it was costs the browser no new style,
// layout or paint of it. `shows` is what the node shows, as a string.
function redraw(node, shows, draw) {
  if (node._shows === shows) return;
  node._shows = shows;
  draw();
}

function textCell(td, value) {
  const text = value === undefined || value === null ? '' : String(value);
  redraw(td, text, () => { td.textContent = text; });
}

function nameCell(td, e) {
  let open = td.firstChild;
  if (!open) {
    open = element('button', null, { type: 'button', class: 'open', 'data-slot': e.slot });
    open.addEventListener('click', () => showEntry(e.slot));
    td.append(open);
  }
  const spans = spansOf(e.name, 'name');
  redraw(open, JSON.stringify([e.name, spans]), () => open.replaceChildren(...marked(e.name, spans)));
  // Where the search found a field, the field beside the name.
  const found = [];
  if (search.needle && e.fields) {
    for (const [k, v] of Object.entries(e.fields)) {
      const at = v ? spansOf(v, k) : [];
      if (at.length) found.push([k, v, at]);
    }
  }
  redraw(td, JSON.stringify(found), () => {
    while (open.nextSibling) open.nextSibling.remove();
    for (const [k, v, at] of found) {
      const hit = element('span', k + ': ', { class: 'hit' });
      hit.append(...marked(v, at));
      td.append(hit);
    }
  });
}

// The row of an entry: `tr`, the row that showed it last, drawn again, or a new one.
function renderRow(e, tr) {
  if (!tr) {
    tr = element('tr', null, { 'data-slot': e.slot });
    for (const key of ['slot', 'type', 'name', 'number', 'mark', 'count']) tr.append(element('td', null, { 'data-key': key }));
  }
  const [slot, type, name, number, mark, count] = tr.cells;
  textCell(slot, e.slot);
  textCell(type, e.type);
  nameCell(name, e);
  const text = e.type === 'group' ? '' : e.number || '';
  const spans = spansOf(text, 'number');
  redraw(number, JSON.stringify([text, spans]), () => number.replaceChildren(...marked(text, spans)));
  textCell(mark, e.mark);
  textCell(count, e.type === 'group' ? e.members.length : '');
  return tr;
}

function renderTable() {
  const pages = Math.max(1, Math.ceil(hits.length / PAGE));
  page = Math.min(page, pages - 1);
  const first = page * PAGE;
  const rows = hits.slice(first, first + PAGE);
  // A row's button that has the focus keeps it when the table is drawn anew.
  const focused = document.activeElement && document.activeElement.matches('#entries button.open') ? document.activeElement.dataset.slot : null;
  const body = $('entries').tBodies[0];
  // The rows of entries still shown stay in place; only the others change.
  const shown = new Set(rows.map((e) => e.slot));
  const old = new Map();
  for (const tr of [...body.rows]) {
    if (shown.has(Number(tr.dataset.slot))) old.set(Number(tr.dataset.slot), tr); else tr.remove();
  }
  rows.forEach((e, i) => {
    const tr = renderRow(e, old.get(e.slot));
    if (body.rows[i] !== tr) body.insertBefore(tr, body.rows[i] || null);
  });
  if (focused !== null) {
    const again = body.querySelector('button.open[data-slot="' + focused + '"]');
    if (again && again !== document.activeElement) again.focus();
  }
  const q = $('q').value.trim();
  const range = rows.length < hits.length ? ', ' + (first + 1).toLocaleString('en') + '–' + (first + rows.length).toLocaleString('en') + ' shown' : '';
  $('count').textContent = !q ? (all.length ? plural(all.length, 'entry', 'entries') + range : 'The book is empty.')
      : (hits.length === 1 ? '1 of ' : hits.length.toLocaleString('en') + ' of ') + plural(all.length, 'entry', 'entries') +
        (hits.length === 1 ? ' matches “' : ' match “') + q + '”' + range;
  $('page-of').textContent = 'Page ' + (page + 1) + ' of ' + pages;
  $('page-of').closest('nav').hidden = pages === 1;
  $('prev-page').disabled = page === 0;
  $('next-page').disabled = page >= pages - 1;
  for (const th of $('entries').tHead.rows[0].cells) {
    th.setAttribute('aria-sort', th.dataset.key === sort.key ? (sort.dir > 0 ? 'ascending' : 'descending') : 'none');
  }
}

// ---- Reading the book ------------------------------------------------------

// The book's state at a glance, and a warning when it is damaged.
async function readState() {
  const r = await api('GET', '/api/state');
  if (!r.ok) {
    $('state').textContent = r.data.error;
    return;
  }
  info = r.data.info;
  const dead = info.deadBytes === undefined ? '' : ' · ' + info.deadBytes + ' dead bytes (' + info.deadPercent + ' %)';
  $('state').textContent = info.path + ': ' + info.family + ' phonebook, version ' + info.version + ' · ' +
      info.entries + ' of ' + info.capacity + ' slots used (' + plural(info.individuals, 'individual', 'individuals') + ', ' +
      plural(info.groups, 'group', 'groups') + ')' + dead + ' · ' + (r.data.check.sound ? 'sound' : 'DAMAGED');
  const damaged = r.data.check.sound === false;
  $('damage').hidden = !damaged;
  $('damage-list').replaceChildren();
  if (damaged) {
    const v = r.data.check.violations || [];
    $('damage-text').textContent = 'This book is damaged: ' + v.length + (v.length === 1 ? ' problem was' : ' problems were') +
        ' found. Entries that cannot be read are left out of the list. Repair makes a sound book of every entry that can be read and keeps the old file as a backup.';
    for (const one of v.slice(0, 5)) $('damage-list').append(element('li', one.message));
    if (v.length > 5) $('damage-list').append(element('li', 'and ' + (v.length - 5) + ' more'));
  }
}

let listWarning = '';
async function readEntries() {
  const r = await api('GET', '/api/entries');
  listRead = Date.now();
  all = r.ok ? r.data.entries : [];
  bySlot = new Map(all.map((e) => [e.slot, e]));
  listWarning = r.ok ? r.data.warning || '' : r.data.error;
  resort();
  if (serverHits) await runSearch(); else filter();
  // The first key typed need not wait for the index: it is built once the rows show.
  setTimeout(() => { for (const e of all) if (!e._text) indexEntry(e); }, 0);
}

async function refresh() {
  await readEntries();  // the rows first: the header's counts follow
  await readState();
  if (current && !$('detail').hidden) await showEntry(current.slot, true);
}

// ---- Views and focus ---------------------------------------------------------

function view(which) {
  $('list').hidden = which !== 'list';
  $('detail').hidden = which !== 'detail';
  $('editor').hidden = which !== 'editor';
}

// Back to the list, the focus on the row of `slot` (what opened the detail).
function toList(slot) {
  current = null;
  view('list');
  let row = slot === undefined ? null : $('entries').querySelector('button.open[data-slot="' + slot + '"]');
  if (!row && slot !== undefined) {
    // The row is on another page of the table: go there.
    const at = hits.findIndex((e) => e.slot === slot);
    if (at >= 0) { page = Math.floor(at / PAGE); renderTable(); row = $('entries').querySelector('button.open[data-slot="' + slot + '"]'); }
  }
  (row || $('q')).focus();
}

async function showEntry(slot, quiet) {
  const r = await api('GET', '/api/entries/' + slot);
  if (!r.ok) {
    if (quiet) { toList(); return; }
    $('list-message').textContent = r.data.error;
    return;
  }
  const e = current = r.data;
  $('detail-title').textContent = (e.type === 'group' ? 'Group ' : 'Individual ') + '“' + e.name + '” (slot ' + e.slot + ')';
  const details = $('entry-details');
  details.replaceChildren();
  const part = (label, text) => { details.append(element('dt', label), element('dd', text)); };
  part('name', e.name);
  if (e.type !== 'group') part('number', e.number);
  part('mark', e.mark);
  if (e.fields) fieldKeys().forEach((key, k) => part(labelName(k), e.fields[key] || ''));
  part('record', e.recordLength + ' bytes');

  const group = e.type === 'group';
  const links = group ? e.members : e.groups;
  $('links-title').textContent = group ? 'Members' : 'Groups';
  const list = $('links');
  list.replaceChildren();
  if (!links.length) list.append(element('li', 'none'));
  for (const other of links) {
    const li = element('li', nameOf(other) + ' (slot ' + other + ') ');
    const leave = element('button', group ? 'Take out' : 'Leave', { type: 'button', 'data-slot': other,
      'aria-label': (group ? 'Take out ' : 'Leave ') + nameOf(other) });
    leave.addEventListener('click', () => changeMembership(group ? e.slot : other, group ? other : e.slot, false));
    li.append(leave);
    list.append(li);
  }
  $('link-filter-label').textContent = group ? 'Find individuals' : 'Find groups';
  $('link-label').textContent = group ? 'Add a member' : 'Join a group';
  $('link-submit').textContent = group ? 'Add member' : 'Join';
  if (!quiet) $('link-filter').value = '';
  fillLinkChoice();
  $('detail-message').textContent = '';
  if (!quiet) {
    view('detail');
    $('detail-title').focus();
  }
}

// The choices of the link form: those the filter finds, not linked yet.
function fillLinkChoice() {
  const group = current.type === 'group';
  const links = group ? current.members : current.groups;
  const candidates = all.filter((x) => (group ? x.type === 'individual' : x.type === 'group') && !links.includes(x.slot));
  const found = candidates.filter(searchOf($('link-filter').value.trim()).matches);
  const shown = found.slice(0, 500);
  $('link-choice').replaceChildren(...shown.map((c) => element('option', c.name + ' (slot ' + c.slot + ')', { value: c.slot })));
  $('link-form').hidden = candidates.length === 0;
  $('link-submit').disabled = found.length === 0;
  $('link-count').textContent = plural(found.length, 'choice', 'choices') + (found.length > shown.length ? ', the first ' + shown.length + ' listed' : '');
}

async function changeMembership(groupSlot, memberSlot, join) {
  const r = await api('POST', '/api/groups/' + groupSlot + '/' + (join ? 'join' : 'leave'), { body: { member: memberSlot } });
  await refresh();
  if (!r.ok) $('detail-message').textContent = r.data.error;
  else if (!join) $('link-filter').focus();  // the button pressed is gone
}

// ---- The form --------------------------------------------------------------

function formValues() {
  return JSON.stringify([...document.querySelectorAll('#entry-form input')].map((i) => (i.type === 'checkbox' ? i.checked : i.value))
      .concat([...chosen]));
}

function openEditor(mode, entry, from) {
  const group = mode === 'group' || (entry && entry.type === 'group');
  editing = { mode, entry, group, from };
  $('editor-title').textContent = mode === 'edit' ? 'Edit “' + entry.name + '” (slot ' + entry.slot + ')' : group ? 'New group' : 'New individual';
  for (const el of document.querySelectorAll('[data-individual]')) el.hidden = group;
  for (const el of document.querySelectorAll('[data-new-group]')) el.hidden = !(group && mode !== 'edit');
  for (const el of document.querySelectorAll('[data-edit-group]')) el.hidden = !(group && mode === 'edit');
  $('f-group-note').textContent = 'Only a group’s name is changed here: its mark follows its members (it is marked when every member is), and members join and leave on the group’s page.';
  $('f-mark-row').hidden = group && mode === 'edit';
  $('f-name').value = entry ? entry.name : '';
  $('f-number').value = entry && !group ? entry.number : '';
  $('f-mark').checked = entry ? entry.mark === 1 : true;
  const fields = $('f-fields');
  fields.replaceChildren();
  const keys = fieldKeys();
  for (let k = 0; k < keys.length; ++k) {
    const row = element('div', null, { class: 'row' });
    const input = element('input', null, { id: 'f-field-' + k, 'data-k': k, autocomplete: 'off' });
    input.value = entry && entry.fields ? entry.fields[keys[k]] || '' : '';
    row.append(element('label', labelName(k), { for: 'f-field-' + k }), input);
    fields.append(row);
  }
  chosen = new Set();
  $('f-member-filter').value = '';
  fillMemberPicker();
  clearErrors();
  view('editor');
  editing.snapshot = formValues();
  $('f-name').focus();
}

// The individuals the member filter finds, ticked as chosen; and the mark
// rule: a group with members is marked when they all are.
function fillMemberPicker() {
  const found = all.filter((e) => e.type === 'individual').filter(searchOf($('f-member-filter').value.trim()).matches);
  const list = $('f-member-list');
  list.replaceChildren();
  for (const x of found.slice(0, PICKER)) {
    const label = element('label', null, { class: 'inline' });
    const box = element('input', null, { type: 'checkbox', value: x.slot });
    box.checked = chosen.has(x.slot);
    box.addEventListener('change', () => {
      if (box.checked) chosen.add(x.slot); else chosen.delete(x.slot);
      memberRule();
    });
    label.append(box, document.createTextNode(x.name + ' (slot ' + x.slot + ')'));
    list.append(label);
  }
  $('f-member-count').textContent = plural(found.length, 'individual found', 'individuals found') +
      (found.length > PICKER ? '; the first ' + PICKER + ' are listed: type more to narrow them' : '');
  memberRule();
}

function memberRule() {
  const names = [...chosen].map(nameOf);
  $('f-chosen').textContent = names.length ? 'Chosen: ' + names.join(', ') : 'No member chosen.';
  if (!editing || !editing.group || editing.mode === 'edit') {
    $('f-mark').disabled = false;
    $('f-mark-note').textContent = '';
    return;
  }
  $('f-mark').disabled = chosen.size > 0;
  $('f-mark-note').textContent = chosen.size > 0
    ? 'A group with members is marked when every member is: its mark follows them.'
    : 'A group without members keeps the mark given here.';
}

function clearErrors() {
  for (const e of document.querySelectorAll('#entry-form .error')) e.textContent = '';
}

function showRefusal(data) {
  clearErrors();
  let target = data.field && document.querySelector('#entry-form .error[data-for="' + data.field + '"]');
  if (!target || target.closest('[hidden]')) target = document.querySelector('#entry-form .error[data-for=""]');
  target.textContent = data.error;
}

async function save(event) {
  event.preventDefault();
  const { mode, entry, group } = editing;
  const body = { name: $('f-name').value };
  if (!group) {
    body.number = $('f-number').value;
    body.mark = $('f-mark').checked ? 1 : 0;
    body.fields = {};
    for (const input of $('f-fields').querySelectorAll('input')) {
      if (mode === 'edit' || input.value !== '') body.fields[input.dataset.k] = input.value;
    }
  }
  let r;
  if (mode === 'edit') {
    r = await api('POST', '/api/entries/' + entry.slot, { body });
  } else {
    body.type = group ? 'group' : 'individual';
    if (group) {
      body.members = [...chosen];
      if (!body.members.length) body.mark = $('f-mark').checked ? 1 : 0;
    }
    r = await api('POST', '/api/entries', { body });
  }
  if (!r.ok) {
    showRefusal(r.data);
    return;
  }
  editing = null;
  await refresh();
  await showEntry(r.data.slot);
}

// Back from the form to where it was opened; what was typed is kept unless
// the user says to drop it.
async function cancelEditor() {
  if (editing.snapshot !== formValues() &&
      !(await ask('Discard the changes?', 'What was typed in this form is not saved.', 'Discard'))) return;
  const from = editing.from;
  editing = null;
  if (current) {
    view('detail');
    $(from || 'edit').focus();
  } else {
    toList();
    if (from) $(from).focus();
  }
}

async function removeCurrent() {
  const e = current;
  if (!(await ask('Remove ' + e.type + ' “' + e.name + '”?', 'Slot ' + e.slot + ' is freed; its links are undone first.', 'Remove'))) return;
  const r = await api('POST', '/api/entries/' + e.slot + '/remove');
  if (!r.ok) {
    $('detail-message').textContent = r.data.error;
    return;
  }
  current = null;
  await refresh();
  toList();
  $('list-message').textContent = 'Removed slot ' + e.slot + ' (“' + e.name + '”).';
}

async function wholeBook(what, title, question) {
  if (!(await ask(title, question, what === 'repair' ? 'Repair' : 'Compact'))) return;
  const r = await api('POST', '/api/' + what);
  await refresh();
  $('list-message').textContent = !r.ok ? r.data.error : what === 'repair' ? repairReport(r.data) : compactReport(r.data);
}

function plural(n, one, many) {
  return n + ' ' + (n === 1 ? one : many);
}

// What repair changed, one line a change, and where the damaged copy is.
function repairReport(d) {
  if (d.sound) return 'The book was sound: nothing was changed.';
  const lines = ['The book was repaired: ' + plural(d.kept, 'entry', 'entries') + ' kept, ' +
    plural(d.droppedEntries, 'entry', 'entries') + ' dropped, ' + plural(d.droppedLinks, 'link', 'links') + ' dropped.'];
  for (const c of d.changes || []) lines.push((c.slot === null ? 'Header' : 'Slot ' + c.slot) + ': ' + c.change);
  if (d.backup) lines.push('The damaged copy was kept as ' + d.backup + '.');
  return lines.join('\n');
}

// What compact reclaimed, and any entry it could not copy.
function compactReport(d) {
  const n = (x) => Number(x).toLocaleString('en');
  let text = 'The book was compacted: ' + n(d.reclaimed) + (d.reclaimed === 1 ? ' byte' : ' bytes') + ' reclaimed (' + n(d.before) +
    ' bytes before, ' + n(d.after) + ' after).';
  if (d.dropped && d.dropped.length) text += '\nNot copied, as they could not be read: slots ' + d.dropped.join(', ') + '.';
  return text;
}

// ---- Dialogs, import and export ---------------------------------------------

// A question in a modal dialog: true when the user says yes. Escape or
// Cancel says no; the focus goes back where it was.
function ask(title, text, yes) {
  const dialog = $('ask');
  const back = document.activeElement;
  $('ask-title').textContent = title;
  $('ask-text').textContent = text;
  $('ask-yes').textContent = yes;
  dialog.returnValue = '';
  dialog.showModal();
  $('ask-no').focus();
  return new Promise((resolve) => {
    dialog.addEventListener('close', () => {
      if (back && back.isConnected) back.focus();
      resolve(dialog.returnValue === 'yes');
    }, { once: true });
  });
}

async function importFile(file) {
  if (!file) return;
  const name = file.name.toLowerCase();
  const format = /\.(vcf|vcard)$/.test(name) ? 'vcard' : /\.csv$/.test(name) ? 'csv' : '';
  $('import-message').textContent = 'Importing ' + file.name + '…';
  const r = await api('POST', '/api/import' + (format ? '?format=' + format : ''), { file });
  const result = r.ok ? r.data : r.data.result;
  const lines = [];
  if (result) {
    lines.push('Imported ' + plural(result.added.length, 'entry', 'entries') + ' from ' + file.name + ', refused ' + result.refused.length + '.');
    for (const x of result.refused) lines.push('line ' + x.line + (x.name ? ' (“' + x.name + '”)' : '') + ': ' + x.reason);
  } else {
    lines.push(r.data.error);
  }
  $('import-message').textContent = lines.join('\n');
  $('import-file').value = '';
  await refresh();
}

async function exportAs(button) {
  const { format, version } = button.dataset;
  const r = await api('GET', '/api/export?format=' + format + (version ? '&version=' + version : ''), { download: true });
  if (!r.ok) {
    $('export-message').textContent = r.data.error;
    return;
  }
  const link = element('a', null, { href: URL.createObjectURL(r.blob), download: r.filename });
  link.hidden = true;
  document.body.append(link);
  link.click();
  link.remove();
  setTimeout(() => URL.revokeObjectURL(link.href), 60000);
  $('export-message').textContent = 'Saved ' + r.filename + ' (' + button.textContent.replace('Export ', '') + ').';
}

// ---- Wiring ----------------------------------------------------------------

function onKey(event) {
  if (event.key !== 'Escape' || $('ask').open) return;  // the dialog closes itself
  if (!$('editor').hidden && editing) { event.preventDefault(); cancelEditor(); }
  else if (!$('detail').hidden) { event.preventDefault(); toList(current && current.slot); }
}

document.addEventListener('DOMContentLoaded', () => {
  if (!token) $('list-message').textContent = 'Open the address that `phonebk serve` printed: this page has no access token.';
  $('search').addEventListener('submit', (event) => { event.preventDefault(); runSearch(); });
  $('q').addEventListener('input', runSearch);
  $('mode').addEventListener('change', runSearch);
  for (const th of $('entries').tHead.rows[0].cells) {
    th.querySelector('button').addEventListener('click', () => {
      sort = { key: th.dataset.key, dir: sort.key === th.dataset.key ? -sort.dir : 1 };
      resort();
      filter();
    });
  }
  $('prev-page').addEventListener('click', () => { --page; renderTable(); if ($('prev-page').disabled) $('next-page').focus(); });
  $('next-page').addEventListener('click', () => { ++page; renderTable(); if ($('next-page').disabled) $('prev-page').focus(); });
  $('new-individual').addEventListener('click', () => openEditor('individual', null, 'new-individual'));
  $('new-group').addEventListener('click', () => openEditor('group', null, 'new-group'));
  $('entry-form').addEventListener('submit', save);
  $('f-member-filter').addEventListener('input', fillMemberPicker);
  $('cancel').addEventListener('click', cancelEditor);
  $('edit').addEventListener('click', () => openEditor('edit', current, 'edit'));
  $('remove').addEventListener('click', removeCurrent);
  $('close-detail').addEventListener('click', () => toList(current && current.slot));
  $('link-filter').addEventListener('input', fillLinkChoice);
  $('link-form').addEventListener('submit', (event) => {
    event.preventDefault();
    if ($('link-choice').value === '') return;
    const other = Number($('link-choice').value);
    const group = current.type === 'group';
    changeMembership(group ? current.slot : other, group ? other : current.slot, true);
  });
  $('repair').addEventListener('click', () => wholeBook('repair', 'Repair the book?',
      'A sound copy of every readable entry replaces it; the old file is kept as a backup.'));
  $('compact').addEventListener('click', () => wholeBook('compact', 'Compact the book?', 'It is rewritten without its dead bytes.'));
  for (const id of ['export-csv', 'export-vcard', 'export-vcard3']) $(id).addEventListener('click', () => exportAs($(id)));
  $('choose-file').addEventListener('click', () => $('import-file').click());
  $('import-file').addEventListener('change', () => importFile($('import-file').files[0]));
  const drop = $('drop');
  drop.addEventListener('dragover', (event) => { event.preventDefault(); drop.classList.add('over'); });
  drop.addEventListener('dragleave', () => drop.classList.remove('over'));
  drop.addEventListener('drop', (event) => {
    event.preventDefault();
    drop.classList.remove('over');
    importFile(event.dataTransfer.files[0]);
  });
  document.addEventListener('keydown', onKey);
  // Changes made from the command line show when the page comes back into view.
  const again = () => { if (!document.hidden && !editing && Date.now() - listRead > 2000) refresh(); };
  document.addEventListener('visibilitychange', again);
  window.addEventListener('focus', again);
  refresh();
});
