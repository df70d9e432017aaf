// The access log for auditors: filtered, newest first, exported as CSV.
import { api, query } from '../api.js';
import { h, formatTime, fromLocalInput } from '../dom.js';
import { t } from '../i18n.js';

export async function showLog(view, context) {
  const actor = h('input', { id: 'log-actor' });
  const action = h('select', { id: 'log-action' }, h('option', { value: '' }, t('search.all')),
    ...['login', 'login-failed', 'logout', 'search', 'view', 'play', 'download', 'export', 'mark', 'memo', 'hold',
      'denied', 'user-add', 'user-change', 'user-remove', 'delete'].map((a) => h('option', { value: a }, a)));
  const station = h('input', { id: 'log-station' });
  const from = h('input', { id: 'log-from', type: 'datetime-local' });
  const to = h('input', { id: 'log-to', type: 'datetime-local' });
  const csv = h('a', { id: 'log-csv', download: true, href: '/api/v1/access-log.csv' },
    h('button', { type: 'button', tabindex: -1 }, t('log.csv')));
  const form = h('form', { class: 'search', id: 'log-form' },
    h('label', {}, t('log.actor'), actor), h('label', {}, t('log.action'), action),
    h('label', {}, t('col.station'), station), h('label', {}, t('search.from'), from), h('label', {}, t('search.to'), to),
    h('div', { class: 'buttons' }, h('button', { class: 'primary', type: 'submit' }, t('log.filter')), csv));
  const body = h('tbody', { id: 'log-body' });
  const more = h('button', { type: 'button', id: 'log-more', hidden: true }, t('results.more'));
  view.replaceChildren(h('h1', {}, t('log.title')), form,
    h('table', { id: 'log' }, h('thead', {}, h('tr', {},
      ...['log.time', 'log.source', 'log.actor', 'log.action', 'log.call', 'log.detail', 'log.address']
        .map((k) => h('th', {}, t(k))))), body), more);
  let next = null;
  const params = () => ({ actor: actor.value, action: action.value, station: station.value,
    from: from.value ? fromLocalInput(from.value) : '', to: to.value ? fromLocalInput(to.value) : '' });
  async function load(append) {
    const p = params();
    if (append) p.before = next;
    try {
      const result = await api.get('/access-log' + query(p));
      if (!append) body.replaceChildren();
      for (const e of result.entries) {
        const call = e.station ? `${e.station} #${e.record_id} ${e.start ? formatTime(e.start) : ''}` : '';
        body.append(h('tr', { dataset: { action: e.action } }, h('td', {}, formatTime(Math.floor(e.at_ms / 1000))),
          h('td', {}, e.source), h('td', {}, e.actor), h('td', { class: 'action' }, e.action), h('td', {}, call),
          h('td', {}, e.detail), h('td', {}, e.address)));
      }
      next = result.next;
      more.hidden = !next;
      csv.href = '/api/v1/access-log.csv' + query(params());
    } catch (error) {
      context.failed(error);
    }
  }
  form.addEventListener('submit', (event) => { event.preventDefault(); load(false); });
  more.addEventListener('click', () => load(true));
  await load(false);
}
