// The login form. A wrong name and a wrong password read the same.
import { api, ApiError } from '../api.js';
import { h } from '../dom.js';
import { t } from '../i18n.js';

export function showLogin(view, loggedIn) {
  const name = h('input', { id: 'login-name', name: 'username', autocomplete: 'username', required: true });
  const password = h('input', { id: 'login-password', name: 'password', type: 'password',
    autocomplete: 'current-password', required: true });
  const message = h('p', { class: 'error', id: 'login-error', role: 'alert' });
  const form = h('form', { class: 'login', id: 'login-form' },
    h('h1', {}, t('login.title')),
    h('label', { class: 'field' }, t('login.name'), name),
    h('label', { class: 'field' }, t('login.password'), password),
    h('button', { class: 'primary', type: 'submit', id: 'login-submit' }, t('login.submit')),
    message);
  form.addEventListener('submit', async (event) => {
    event.preventDefault();
    message.textContent = '';
    try {
      const session = await api.post('/session', { name: name.value, password: password.value });
      password.value = '';
      loggedIn(session);
    } catch (error) {
      password.value = '';
      if (error instanceof ApiError && error.status === 429) message.textContent = t('login.wait', error.retryAfter);
      else if (error instanceof ApiError && error.status === 401) message.textContent = t('login.failed');
      else message.textContent = t('error.generic', error.message);
    }
  });
  view.replaceChildren(form);
  name.focus();
}
