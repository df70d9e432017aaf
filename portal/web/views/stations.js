// Every station's last report; one silent for five minutes is shown as such.
import { api } from '../api.js';
import { h, formatTime } from '../dom.js';
import { t } from '../i18n.js';

export async function showStations(view, context) {
  const body = h('tbody', { id: 'stations-body' });
  view.replaceChildren(h('h1', {}, t('stations.title')),
    h('table', { id: 'stations' }, h('thead', {}, h('tr', {},
      ...['stations.station', 'stations.contact', 'stations.version', 'stations.boxes', 'stations.waiting',
        'stations.disk', 'stations.storing'].map((k) => h('th', {}, t(k))))), body));
  try {
    const { stations } = await api.get('/stations');
    for (const s of stations) {
      body.append(h('tr', { class: s.silent ? 'silent-row' : '' },
        h('td', {}, s.station),
        h('td', { class: s.silent ? 'silent' : '' }, formatTime(Math.floor(s.last_contact_ms / 1000)),
          s.silent ? ` (${t('stations.silent')})` : ''),
        h('td', {}, s.version),
        h('td', {}, s.boxes.map((b) => `${b.name}: ${b.state}`).join(', ')),
        h('td', {}, s.waiting),
        h('td', {}, `${(s.free_disk_bytes / 1e9).toFixed(1)} GB`),
        h('td', {}, s.storing ? '✓' : '✗')));
    }
  } catch (error) {
    context.failed(error);
  }
}
