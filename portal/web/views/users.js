// Users and offices, for admins.
import { api } from '../api.js';
import { h, notice } from '../dom.js';
import { t } from '../i18n.js';

const ROLES = ['admin', 'supervisor', 'listener', 'auditor'];

export async function showUsers(view, context) {
  const body = h('tbody', { id: 'users-body' });
  const officesBody = h('tbody', { id: 'offices-body' });
  const name = h('input', { id: 'user-name', required: true, autocomplete: 'off' });
  const password = h('input', { id: 'user-password', type: 'password', required: true, autocomplete: 'new-password', minlength: 10 });
  const role = h('select', { id: 'user-role' }, ...ROLES.map((r) => h('option', { value: r }, r)));
  const offices = h('input', { id: 'user-offices' });
  const all = h('input', { id: 'user-all', type: 'checkbox' });
  const add = h('form', { class: 'search', id: 'user-add' },
    h('label', {}, t('users.name'), name), h('label', {}, t('users.password'), password),
    h('label', {}, t('users.role'), role), h('label', {}, t('users.offices'), offices),
    h('label', {}, t('users.allStations'), all),
    h('div', { class: 'buttons' }, h('button', { class: 'primary', type: 'submit' }, t('users.add'))));
  const officeName = h('input', { id: 'office-name', required: true });
  const officeStations = h('input', { id: 'office-stations' });
  const officeForm = h('form', { class: 'search', id: 'office-form' },
    h('label', {}, t('users.office.name'), officeName), h('label', {}, t('users.office.stations'), officeStations),
    h('div', { class: 'buttons' }, h('button', { class: 'primary', type: 'submit' }, t('users.office.save'))));
  view.replaceChildren(h('h1', {}, t('users.title')), add,
    h('table', { id: 'users' }, h('thead', {}, h('tr', {}, ...['users.name', 'users.role', 'users.offices',
      'users.allStations', 'users.disabled', ''].map((k) => h('th', {}, k ? t(k) : '')))), body),
    h('h1', {}, t('users.offices.title')), officeForm,
    h('table', { id: 'offices' }, h('thead', {}, h('tr', {}, h('th', {}, t('users.office.name')),
      h('th', {}, t('users.office.stations')))), officesBody));
  const list = (text) => text.split(',').map((s) => s.trim()).filter(Boolean);

  async function load() {
    try {
      const [{ users }, { offices: known }] = await Promise.all([api.get('/users'), api.get('/offices')]);
      body.replaceChildren(...users.map((u) => {
        const roleSelect = h('select', {}, ...ROLES.map((r) => h('option', { value: r, selected: r === u.role }, r)));
        const disabled = h('input', { type: 'checkbox', checked: u.disabled });
        const officeField = h('input', { value: u.offices.join(', ') });
        const change = (body2) => api.patch('/users/' + encodeURIComponent(u.name), body2)
          .then(() => notice(t('users.saved'))).catch(context.failed);
        roleSelect.addEventListener('change', () => change({ role: roleSelect.value }));
        disabled.addEventListener('change', () => change({ disabled: disabled.checked }));
        officeField.addEventListener('change', () => change({ offices: list(officeField.value) }));
        const remove = h('button', { type: 'button' }, t('users.remove'));
        remove.addEventListener('click', () => api.del('/users/' + encodeURIComponent(u.name)).then(load).catch(context.failed));
        return h('tr', {}, h('td', {}, u.name), h('td', {}, roleSelect), h('td', {}, officeField),
          h('td', {}, u.all_stations ? '✓' : ''), h('td', {}, disabled), h('td', {}, remove));
      }));
      officesBody.replaceChildren(...known.map((o) => h('tr', {}, h('td', {}, o.name), h('td', {}, o.stations.join(', ')))));
    } catch (error) {
      context.failed(error);
    }
  }
  add.addEventListener('submit', async (event) => {
    event.preventDefault();
    try {
      await api.post('/users', { name: name.value, password: password.value, role: role.value,
        offices: list(offices.value), all_stations: all.checked });
      password.value = '';
      name.value = '';
      notice(t('users.saved'));
      load();
    } catch (error) {
      context.failed(error);
    }
  });
  officeForm.addEventListener('submit', async (event) => {
    event.preventDefault();
    try {
      await api.put('/offices/' + encodeURIComponent(officeName.value), { stations: list(officeStations.value) });
      notice(t('users.saved'));
      load();
    } catch (error) {
      context.failed(error);
    }
  });
  await load();
}
