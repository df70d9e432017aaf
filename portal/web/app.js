// The page: one view at a time, chosen by the address; the session decides what is offered.
import { api, setCsrf, ApiError } from './api.js';
import { setLanguage, currentLanguage, t, translate } from './i18n.js';
import { showLogin } from './views/login.js';
import { showCalls } from './views/calls.js';
import { showStations } from './views/stations.js';
import { showLog } from './views/log.js';
import { showUsers } from './views/users.js';
import { notice } from './dom.js';

const state = { user: null };

function navigate(path, replace = false) {
  if (replace) history.replaceState(null, '', path);
  else history.pushState(null, '', path);
  route();
}

function showBar() {
  const bar = document.getElementById('bar');
  bar.hidden = !state.user;
  if (!state.user) return;
  const can = state.user.can;
  document.getElementById('nav-calls').hidden = !can.search;
  document.getElementById('nav-stations').hidden = !can.stations;
  document.getElementById('nav-log').hidden = !can.access_log;
  document.getElementById('nav-users').hidden = !can.users;
  document.getElementById('who').textContent = `${state.user.name} (${state.user.role})`;
  for (const a of bar.querySelectorAll('nav a')) {
    a.classList.toggle('active', a.getAttribute('href') === (location.pathname.startsWith('/call/') ? '/' : location.pathname));
  }
}

async function route() {
  const view = document.getElementById('view');
  const path = location.pathname;
  if (!state.user) {
    showBar();
    showLogin(view, async (session) => {
      state.user = session.user;
      setCsrf(session.csrf);
      route();
    });
    return;
  }
  showBar();
  const can = state.user.can;
  const context = { user: state.user, navigate, failed };
  if (path === '/stations' && can.stations) return showStations(view, context);
  if (path === '/log' && can.access_log) return showLog(view, context);
  if (path === '/users' && can.users) return showUsers(view, context);
  if (can.search) {
    const link = path.match(/^\/call\/([^/]+)\/(\d+)\/(\d+)$/);
    const opened = link ? { station: decodeURIComponent(link[1]), id: Number(link[2]), start: Number(link[3]) } : null;
    return showCalls(view, context, opened);
  }
  if (can.access_log) return navigate('/log', true);
  view.replaceChildren();
}

function failed(error) {
  if (error instanceof ApiError && error.status === 401) {
    state.user = null;
    notice(t('error.session'));
    route();
  } else if (error instanceof ApiError && error.status === 403) {
    notice(t('error.denied'));
  } else {
    notice(t('error.generic', error.message));
  }
}

async function start() {
  const language = document.getElementById('language');
  language.value = currentLanguage();
  setLanguage(currentLanguage());
  language.addEventListener('change', () => { setLanguage(language.value); route(); });
  document.getElementById('logout').addEventListener('click', async () => {
    try { await api.del('/session'); } catch { /* the session is gone either way */ }
    state.user = null;
    setCsrf('');
    navigate('/');
  });
  document.addEventListener('click', (event) => {
    const a = event.target.closest('a[href^="/"]');
    if (a && !a.hasAttribute('download') && !a.href.includes('/api/') && event.button === 0 && !event.ctrlKey) {
      event.preventDefault();
      navigate(a.getAttribute('href'));
    }
  });
  window.addEventListener('popstate', route);
  try {
    const session = await api.get('/session');
    state.user = session.user;
    setCsrf(session.csrf);
  } catch (error) {
    if (!(error instanceof ApiError && error.status === 401)) failed(error);
  }
  translate(document);
  route();
}

start();
