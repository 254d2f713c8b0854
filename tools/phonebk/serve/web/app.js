'use strict';
// The page of `phonebk serve`. Everything it shows comes from the server's
// JSON interface, read again after every change and whenever the page comes
// back into view, so that changes made from the command line show up too.
// Text from the book is only ever set as text, never as markup.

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
let info = null;          // the book's header and counts
let all = [];             // every entry, for the names of links
let shown = [];           // the entries of the table (all, or the search's)
let sort = { key: 'slot', dir: 1 };
let current = null;       // the entry in the detail view
let editing = null;       // { mode: 'individual' | 'group' | 'edit', entry }

async function api(method, path, body, file) {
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
  let data;
  try {
    data = await response.json();
  } catch (e) {
    data = { error: 'the server answered ' + response.status };
  }
  return { ok: response.ok, status: response.status, data };
}

function plural(n, one, many) { return n + ' ' + (n === 1 ? one : many); }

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
  const e = all.find((x) => x.slot === slot);
  return e ? e.name : '(slot ' + slot + ')';
}

function element(tag, text, attributes) {
  const e = document.createElement(tag);
  if (text !== undefined && text !== null) e.textContent = String(text);
  for (const [k, v] of Object.entries(attributes || {})) e.setAttribute(k, v);
  return e;
}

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

async function readEntries() {
  const list = await api('GET', '/api/entries');
  all = list.ok ? list.data.entries : [];
  const q = $('q').value.trim();
  let r = list;
  if (q) r = await api('GET', '/api/entries?q=' + encodeURIComponent(q) + ($('words').checked ? '&words=1' : ''));
  const message = [];
  if (!r.ok) message.push(r.data.error);
  if (r.data.warning) message.push(r.data.warning);
  shown = r.ok ? r.data.entries : [];
  if (q && r.ok) message.unshift(plural(shown.length, 'entry matches', 'entries match') + ' "' + q + '"');
  $('list-message').textContent = message.join(' — ');
  renderTable();
}

function count(e) { return e.type === 'group' ? e.members.length : ''; }

function renderTable() {
  const key = sort.key;
  const value = (e) => (key === 'count' ? (e.type === 'group' ? e.members.length : -1) : e[key] === undefined ? '' : e[key]);
  const rows = shown.slice().sort((a, b) => {
    const x = value(a), y = value(b);
    const c = typeof x === 'number' && typeof y === 'number' ? x - y : String(x).localeCompare(String(y), undefined, { sensitivity: 'base' });
    return (c || a.slot - b.slot) * sort.dir;
  });
  const body = $('entries').tBodies[0];
  body.replaceChildren();
  for (const e of rows) {
    const tr = element('tr', null, { 'data-slot': e.slot });
    tr.append(element('td', e.slot, { 'data-key': 'slot' }));
    tr.append(element('td', e.type, { 'data-key': 'type' }));
    const name = element('td', null, { 'data-key': 'name' });
    const open = element('button', e.name, { type: 'button', class: 'open' });
    open.addEventListener('click', () => showEntry(e.slot));
    name.append(open);
    tr.append(name);
    tr.append(element('td', e.type === 'group' ? '' : e.number, { 'data-key': 'number' }));
    tr.append(element('td', e.mark, { 'data-key': 'mark' }));
    tr.append(element('td', count(e), { 'data-key': 'count' }));
    body.append(tr);
  }
  for (const th of $('entries').tHead.rows[0].cells) {
    th.setAttribute('aria-sort', th.dataset.key === key ? (sort.dir > 0 ? 'ascending' : 'descending') : 'none');
  }
}

async function refresh() {
  await readState();
  await readEntries();
  if (current && !$('detail').hidden) await showEntry(current.slot, true);
}

function view(which) {
  $('list').hidden = which !== 'list';
  $('detail').hidden = which !== 'detail';
  $('editor').hidden = which !== 'editor';
}

async function showEntry(slot, quiet) {
  const r = await api('GET', '/api/entries/' + slot);
  if (!r.ok) {
    if (quiet) { view('list'); current = null; return; }
    $('list-message').textContent = r.data.error;
    return;
  }
  const e = current = r.data;
  $('detail-title').textContent = (e.type === 'group' ? 'Group ' : 'Individual ') + '"' + e.name + '" (slot ' + e.slot + ')';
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
    const leave = element('button', group ? 'Take out' : 'Leave', { type: 'button', 'data-slot': other });
    leave.addEventListener('click', () => changeMembership(group ? e.slot : other, group ? other : e.slot, false));
    li.append(leave);
    list.append(li);
  }
  const choice = $('link-choice');
  choice.replaceChildren();
  const candidates = all.filter((x) => (group ? x.type === 'individual' : x.type === 'group') && !links.includes(x.slot));
  for (const c of candidates) choice.append(element('option', c.name + ' (slot ' + c.slot + ')', { value: c.slot }));
  $('link-form').hidden = candidates.length === 0;
  $('link-label').textContent = group ? 'Add a member' : 'Join a group';
  $('link-submit').textContent = group ? 'Add member' : 'Join';
  $('detail-message').textContent = '';
  if (!quiet) view('detail');
}

async function changeMembership(groupSlot, memberSlot, join) {
  const r = await api('POST', '/api/groups/' + groupSlot + '/' + (join ? 'join' : 'leave'), { member: memberSlot });
  await refresh();
  if (!r.ok) $('detail-message').textContent = r.data.error;
}

function openEditor(mode, entry) {
  editing = { mode, entry };
  const group = mode === 'group' || (entry && entry.type === 'group');
  $('editor-title').textContent = mode === 'edit' ? 'Edit "' + entry.name + '" (slot ' + entry.slot + ')' : group ? 'New group' : 'New individual';
  for (const el of document.querySelectorAll('[data-individual]')) el.hidden = group;
  $('f-members').hidden = !(group && mode !== 'edit');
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
  const members = $('f-member-list');
  members.replaceChildren();
  for (const x of all.filter((e) => e.type === 'individual')) {
    const label = element('label', null, { class: 'inline' });
    label.append(element('input', null, { type: 'checkbox', value: x.slot }), document.createTextNode(x.name + ' (slot ' + x.slot + ')'));
    members.append(label);
  }
  clearErrors();
  view('editor');
  $('f-name').focus();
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
  const { mode, entry } = editing;
  const group = mode === 'group' || (entry && entry.type === 'group');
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
    r = await api('POST', '/api/entries/' + entry.slot, body);
  } else {
    body.type = group ? 'group' : 'individual';
    if (group) body.members = [...$('f-member-list').querySelectorAll('input:checked')].map((i) => Number(i.value));
    r = await api('POST', '/api/entries', body);
  }
  if (!r.ok) {
    showRefusal(r.data);
    return;
  }
  await refresh();
  await showEntry(r.data.slot);
}

async function removeCurrent() {
  const e = current;
  if (!confirm('Remove ' + e.type + ' "' + e.name + '" (slot ' + e.slot + ')? Its links are undone first.')) return;
  const r = await api('POST', '/api/entries/' + e.slot + '/remove');
  if (!r.ok) {
    $('detail-message').textContent = r.data.error;
    return;
  }
  current = null;
  view('list');
  await refresh();
  $('list-message').textContent = 'Removed slot ' + e.slot + ' ("' + e.name + '").';
}

async function wholeBook(what, question) {
  if (!confirm(question)) return;
  const r = await api('POST', '/api/' + what);
  await refresh();
  $('list-message').textContent = r.ok ? (what === 'repair' ? 'The book was repaired.' : 'The book was compacted.') : r.data.error;
}

async function importFile(file) {
  if (!file) return;
  const name = file.name.toLowerCase();
  const format = /\.(vcf|vcard)$/.test(name) ? 'vcard' : /\.csv$/.test(name) ? 'csv' : '';
  $('import-message').textContent = 'Importing ' + file.name + '…';
  const r = await api('POST', '/api/import' + (format ? '?format=' + format : ''), undefined, file);
  const result = r.ok ? r.data : r.data.result;
  const lines = [];
  if (result) {
    lines.push('Imported ' + plural(result.added.length, 'entry', 'entries') + ' from ' + file.name + ', refused ' + result.refused.length + '.');
    for (const x of result.refused) lines.push('line ' + x.line + (x.name ? ' ("' + x.name + '")' : '') + ': ' + x.reason);
  } else {
    lines.push(r.data.error);
  }
  $('import-message').textContent = lines.join('\n');
  $('import-file').value = '';
  await refresh();
}

// An export is fetched with the token, then handed to the browser as a file.
async function download(event) {
  event.preventDefault();
  const link = event.currentTarget;
  let response;
  try {
    response = await fetch(link.getAttribute('href'), { headers: { 'X-Phonebk-Token': token }, credentials: 'omit' });
  } catch (e) {
    $('list-message').textContent = 'the server cannot be reached: is `phonebk serve` still running?';
    return;
  }
  if (!response.ok) {
    const data = await response.json().catch(() => ({ error: 'the server answered ' + response.status }));
    $('list-message').textContent = data.error;
    return;
  }
  const name = /filename="([^"]+)"/.exec(response.headers.get('Content-Disposition') || '');
  const file = element('a', null, { href: URL.createObjectURL(await response.blob()), download: name ? name[1] : 'export' });
  document.body.append(file);
  file.click();
  file.remove();
  setTimeout(() => URL.revokeObjectURL(file.href), 60000);
}

document.addEventListener('DOMContentLoaded', () => {
  if (!token) $('list-message').textContent = 'Open the address that `phonebk serve` printed: this page has no access token.';
  for (const id of ['export-csv', 'export-vcard']) $(id).addEventListener('click', download);
  $('search').addEventListener('submit', (event) => { event.preventDefault(); readEntries(); });
  $('show-all').addEventListener('click', () => { $('q').value = ''; readEntries(); });
  for (const th of $('entries').tHead.rows[0].cells) {
    th.querySelector('button').addEventListener('click', () => {
      sort = { key: th.dataset.key, dir: sort.key === th.dataset.key ? -sort.dir : 1 };
      renderTable();
    });
  }
  $('new-individual').addEventListener('click', () => openEditor('individual', null));
  $('new-group').addEventListener('click', () => openEditor('group', null));
  $('entry-form').addEventListener('submit', save);
  $('cancel').addEventListener('click', () => view(current ? 'detail' : 'list'));
  $('edit').addEventListener('click', () => openEditor('edit', current));
  $('remove').addEventListener('click', removeCurrent);
  $('close-detail').addEventListener('click', () => { current = null; view('list'); });
  $('link-form').addEventListener('submit', (event) => {
    event.preventDefault();
    const other = Number($('link-choice').value);
    const group = current.type === 'group';
    changeMembership(group ? current.slot : other, group ? other : current.slot, true);
  });
  $('repair').addEventListener('click', () => wholeBook('repair', 'Repair the book? A sound copy of every readable entry replaces it; the old file is kept as a backup.'));
  $('compact').addEventListener('click', () => wholeBook('compact', 'Compact the book? It is rewritten without its dead bytes.'));
  $('import-file').addEventListener('change', () => importFile($('import-file').files[0]));
  const drop = $('drop');
  drop.addEventListener('dragover', (event) => { event.preventDefault(); drop.classList.add('over'); });
  drop.addEventListener('dragleave', () => drop.classList.remove('over'));
  drop.addEventListener('drop', (event) => {
    event.preventDefault();
    drop.classList.remove('over');
    importFile(event.dataTransfer.files[0]);
  });
  document.addEventListener('visibilitychange', () => { if (!document.hidden) refresh(); });
  window.addEventListener('focus', refresh);
  refresh();
});
