// The search form, the results (sortable, keyboard-navigable, with their total) and the player.
import { api, callPath, query } from '../api.js';
import { h, formatTime, formatLength, toLocalInput, fromLocalInput } from '../dom.js';
import { t } from '../i18n.js';
import { showPlayer } from './player.js';

const DAY = 86400;

// What was last searched, kept while the page lives.
let last = null;

export async function showCalls(view, context, opened) {
  const now = Math.floor(Date.now() / 1000);
  const criteria = last?.criteria ?? { from: now - 30 * DAY, to: now + 3600, sort: 'time', order: 'desc' };
  const field = (key, label, input) => h('label', {}, t(label), input);
  const inputs = {
    from: h('input', { type: 'datetime-local', id: 'search-from', value: toLocalInput(criteria.from) }),
    to: h('input', { type: 'datetime-local', id: 'search-to', value: toLocalInput(criteria.to) }),
    station: h('select', { id: 'search-station' }, h('option', { value: '' }, t('search.all'))),
    office: h('select', { id: 'search-office' }, h('option', { value: '' }, t('search.all'))),
    channel: h('input', { id: 'search-channel', value: criteria.channel ?? '' }),
    number: h('input', { id: 'search-number', inputmode: 'tel', value: criteria.number ?? '' }),
    caller_name: h('input', { id: 'search-caller-name', value: criteria.caller_name ?? '' }),
    memo: h('input', { id: 'search-memo', value: criteria.memo ?? '' }),
    mark: flagSelect('search-mark', criteria.mark),
    hold: flagSelect('search-hold', criteria.hold),
    min_length: h('input', { id: 'search-min-length', type: 'number', min: 0, value: criteria.min_length ?? '' }),
    max_length: h('input', { id: 'search-max-length', type: 'number', min: 0, value: criteria.max_length ?? '' }),
  };
  const exportLink = h('a', { id: 'search-export', download: true, href: '#', hidden: !context.user.can.export },
    h('button', { type: 'button', tabindex: -1 }, t('search.export')));
  const form = h('form', { class: 'search', id: 'search-form' },
    field('from', 'search.from', inputs.from), field('to', 'search.to', inputs.to),
    field('station', 'search.station', inputs.station), field('office', 'search.office', inputs.office),
    field('channel', 'search.channel', inputs.channel), field('number', 'search.number', inputs.number),
    field('caller_name', 'search.callerName', inputs.caller_name), field('memo', 'search.memo', inputs.memo),
    field('mark', 'search.mark', inputs.mark), field('hold', 'search.hold', inputs.hold),
    field('min_length', 'search.minLength', inputs.min_length), field('max_length', 'search.maxLength', inputs.max_length),
    h('div', { class: 'buttons' }, h('button', { class: 'primary', type: 'submit', id: 'search-submit' }, t('search.submit')),
      exportLink));
  const total = h('p', { class: 'total', id: 'results-total' });
  const body = h('tbody', { id: 'results-body' });
  const more = h('button', { type: 'button', id: 'results-more', hidden: true }, t('results.more'));
  const sortHeader = (key, label) => h('th', { 'aria-sort': 'none', dataset: { sort: key } },
    h('button', { type: 'button', id: `sort-${key}` }, t(label)));
  const head = h('tr', {}, sortHeader('time', 'col.time'), sortHeader('length', 'col.length'),
    sortHeader('station', 'col.station'), h('th', {}, t('col.channel')), h('th', {}, t('col.caller')),
    h('th', {}, t('col.callerName')), h('th', {}, t('col.callee')), h('th', {}, t('col.mark')),
    h('th', {}, t('col.hold')), h('th', {}, t('col.memo')));
  const table = h('table', { id: 'results', 'aria-label': t('nav.calls') }, h('thead', {}, head), body);
  const player = h('section', { class: 'panel', id: 'player' }, h('p', {}, t('player.choose')));
  view.replaceChildren(form, h('div', { class: 'layout' }, h('section', {}, total, table, more), player));

  loadChoices(inputs, criteria, context);

  let rows = [];
  let selected = -1;
  let next = null;

  function read() {
    const c = { sort: criteria.sort, order: criteria.order };
    c.from = fromLocalInput(inputs.from.value);
    c.to = fromLocalInput(inputs.to.value);
    for (const key of ['station', 'office', 'channel', 'number', 'caller_name', 'memo', 'mark', 'hold', 'min_length', 'max_length'])
      c[key] = inputs[key].value;
    return c;
  }

  function showSort() {
    for (const th of head.querySelectorAll('th[data-sort]')) {
      const active = th.dataset.sort === criteria.sort;
      th.setAttribute('aria-sort', active ? (criteria.order === 'asc' ? 'ascending' : 'descending') : 'none');
      th.querySelector('button').textContent = t(`col.${th.dataset.sort}`) + (active ? (criteria.order === 'asc' ? ' ▲' : ' ▼') : '');
    }
  }

  function addRows(calls) {
    for (const call of calls) {
      const index = rows.length;
      rows.push(call);
      const tr = h('tr', { tabindex: -1, dataset: { index } },
        h('td', {}, formatTime(call.start)), h('td', {}, formatLength(call.length)), h('td', {}, call.station),
        h('td', {}, call.channel), h('td', { class: 'caller' }, call.caller_id), h('td', {}, call.caller_name),
        h('td', {}, call.callee_id), h('td', {}, call.mark ? '✓' : ''), h('td', {}, call.hold ? '✓' : ''),
        h('td', {}, call.memo));
      tr.addEventListener('click', () => select(index, true));
      body.append(tr);
    }
  }

  function select(index, open) {
    if (index < 0 || index >= rows.length) return;
    body.querySelector('tr.selected')?.classList.remove('selected');
    selected = index;
    const tr = body.children[index];
    tr.classList.add('selected');
    tr.focus();
    if (open) openCall(rows[index]);
  }

  function openCall(call) {
    showPlayer(player, call, context, (changed) => {
      const i = rows.findIndex((r) => r.station === changed.station && r.id === changed.id && r.start === changed.start);
      if (i >= 0) {
        rows[i] = { ...rows[i], ...changed };
        const cells = body.children[i].children;
        cells[7].textContent = changed.mark ? '✓' : '';
        cells[8].textContent = changed.hold ? '✓' : '';
        cells[9].textContent = changed.memo;
      }
    });
  }

  table.addEventListener('keydown', (event) => {
    if (event.key === 'ArrowDown') { event.preventDefault(); select(Math.min(selected + 1, rows.length - 1), false); }
    else if (event.key === 'ArrowUp') { event.preventDefault(); select(Math.max(selected - 1, 0), false); }
    else if (event.key === 'Home') { event.preventDefault(); select(0, false); }
    else if (event.key === 'End') { event.preventDefault(); select(rows.length - 1, false); }
    else if (event.key === 'Enter') { event.preventDefault(); select(selected, true); }
  });

  async function search(append) {
    const c = append ? last.criteria : read();
    const params = { ...c, limit: 50 };
    if (append) params.after = next;
    try {
      const result = await api.get('/calls' + query(params));
      if (!append) {
        rows = [];
        selected = -1;
        body.replaceChildren();
        total.textContent = t(result.total_exact ? 'results.total' : 'results.totalAtLeast', result.total);
        last = { criteria: c };
        exportLink.href = '/api/v1/export' + query(c);
      }
      addRows(result.calls);
      if (!append && result.calls.length === 0) body.append(h('tr', {}, h('td', { colspan: 10 }, t('results.none'))));
      next = result.next;
      more.hidden = !next;
    } catch (error) {
      context.failed(error);
    }
  }

  form.addEventListener('submit', (event) => { event.preventDefault(); search(false); });
  more.addEventListener('click', () => search(true));
  for (const th of head.querySelectorAll('th[data-sort]')) {
    th.querySelector('button').addEventListener('click', () => {
      const key = th.dataset.sort;
      criteria.order = criteria.sort === key && criteria.order === 'desc' ? 'asc' : 'desc';
      criteria.sort = key;
      showSort();
      search(false);
    });
  }
  showSort();

  if (opened) {
    try {
      const call = await api.get(callPath(opened));
      openCall(call);
    } catch (error) {
      context.failed(error);
    }
  }
  await search(false);
}

function flagSelect(id, value) {
  const select = h('select', { id },
    h('option', { value: '' }, t('search.any')), h('option', { value: 'true' }, t('search.yes')),
    h('option', { value: 'false' }, t('search.no')));
  select.value = value ?? '';
  return select;
}

async function loadChoices(inputs, criteria, context) {
  try {
    const [stations, offices] = await Promise.all([
      context.user.can.stations ? api.get('/stations') : { stations: [] },
      api.get('/offices'),
    ]);
    const names = new Set(stations.stations.map((s) => s.station));
    for (const office of offices.offices) office.stations.forEach((s) => names.add(s));
    for (const name of [...names].sort()) inputs.station.append(h('option', { value: name }, name));
    for (const office of offices.offices) inputs.office.append(h('option', { value: office.name }, office.name));
    inputs.station.value = criteria.station ?? '';
    inputs.office.value = criteria.office ?? '';
  } catch (error) {
    context.failed(error);
  }
}
