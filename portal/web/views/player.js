// One call: its details, the waveform with the player, and what the role may change.
import WaveSurfer from '/vendor/wavesurfer.esm.js';
import { api, callPath } from '../api.js';
import { h, notice, formatTime, formatLength } from '../dom.js';
import { t } from '../i18n.js';

let current = null; // { wave, keys }

export async function showPlayer(panel, row, context, changed) {
  if (current) {
    current.wave.destroy();
    document.removeEventListener('keydown', current.keys);
    current = null;
  }
  let call;
  try {
    call = await api.get(callPath(row));
  } catch (error) {
    context.failed(error);
    return;
  }
  const audioUrl = '/api/v1' + callPath(call) + '/audio';
  const link = location.origin + call.link;
  const audio = h('audio', { id: 'player-audio', preload: 'auto', src: audioUrl });
  const wave = h('div', { id: 'waveform' });
  const play = h('button', { type: 'button', id: 'player-play', class: 'primary' }, t('player.play'));
  const back = h('button', { type: 'button', id: 'player-back' }, t('player.back'));
  const forward = h('button', { type: 'button', id: 'player-forward' }, t('player.forward'));
  const speed = h('select', { id: 'player-speed', 'aria-label': t('player.speed') },
    ...[0.5, 0.75, 1, 1.25, 1.5, 2].map((s) => h('option', { value: s, selected: s === 1 }, `${s}×`)));
  const time = h('span', { id: 'player-time' }, '0:00:00');
  const download = context.user.can.download && call.can.download
    ? h('a', { id: 'player-download', href: audioUrl + '?download=1', download: true },
      h('button', { type: 'button', tabindex: -1 }, t('player.download')))
    : null;
  const linkField = h('input', { id: 'player-link', class: 'link-field', readonly: true, value: link });
  const copy = h('button', { type: 'button', id: 'player-copy' }, t('player.copyLink'));
  const v = call.verification;
  const pauses = call.pauses.length
    ? call.pauses.map((p) => `${(p.offset_ms / 1000).toFixed(1)} s +${(p.length_ms / 1000).toFixed(1)} s`).join(', ')
    : t('player.none');
  const details = h('dl', { id: 'player-details' },
    h('dt', {}, t('col.time')), h('dd', {}, formatTime(call.start)),
    h('dt', {}, t('col.station')), h('dd', { id: 'player-station' }, call.station),
    h('dt', {}, t('col.channel')), h('dd', {}, call.channel),
    h('dt', {}, t('col.caller')), h('dd', { id: 'player-caller' }, call.caller_id),
    h('dt', {}, t('col.callerName')), h('dd', {}, call.caller_name),
    h('dt', {}, t('col.callee')), h('dd', {}, call.callee_id),
    h('dt', {}, t('col.length')), h('dd', {}, formatLength(call.length)),
    h('dt', {}, t('player.digest')), h('dd', { id: 'player-digest' }, t(`verify.${v.digest}`)),
    h('dt', {}, t('player.chain')),
    h('dd', { id: 'player-chain', title: v.chain_detail || '' },
      t(`chain.${v.chain}`) + (v.key_id ? ` (${t('chain.key')} ${v.key_id})` : '')),
    h('dt', {}, t('player.pauses')), h('dd', {}, pauses));
  const changes = h('div', { class: 'changes' });
  if (context.user.can.change && call.can.change) {
    const mark = h('input', { type: 'checkbox', id: 'player-mark', checked: call.mark });
    const hold = h('input', { type: 'checkbox', id: 'player-hold', checked: call.hold });
    const memo = h('textarea', { id: 'player-memo', rows: 2, maxlength: 4000 }, call.memo);
    const save = h('button', { type: 'button', id: 'player-save' }, t('player.save'));
    const send = async (body) => {
      try {
        const updated = await api.patch(callPath(call), body);
        changed(updated);
        notice(t('player.saved'));
      } catch (error) {
        context.failed(error);
      }
    };
    mark.addEventListener('change', () => send({ mark: mark.checked }));
    hold.addEventListener('change', () => send({ hold: hold.checked }));
    save.addEventListener('click', () => send({ memo: memo.value }));
    changes.append(h('label', {}, mark, ' ', t('player.mark')), h('label', {}, hold, ' ', t('player.hold')),
      h('label', { class: 'field' }, t('player.memo'), memo), save);
  } else {
    changes.append(h('p', {}, t('col.memo'), ': ', call.memo));
  }
  panel.replaceChildren(details, wave, audio,
    h('div', { class: 'controls' }, play, back, forward, speed, time, download),
    h('p', { class: 'keys' }, t('player.keys')),
    h('div', { class: 'controls' }, linkField, copy), changes);

  const nonce = document.querySelector('meta[name="csp-nonce"]')?.content;
  const surfer = WaveSurfer.create({
    container: wave, media: audio, height: 80, waveColor: '#8aa9cf', progressColor: '#1d4e89',
    cursorColor: '#b00020', normalize: true, cspNonce: nonce, interact: true,
  });
  api.get(callPath(call) + '/peaks').then((p) => {
    if (current?.wave === surfer) surfer.load(audioUrl, [p.peaks], p.duration_ms / 1000);
  }).catch(() => { /* the player works without its waveform */ });

  const clock = (s) => formatLength(Math.floor(s));
  audio.addEventListener('timeupdate', () => { time.textContent = clock(audio.currentTime); });
  audio.addEventListener('play', () => { play.textContent = t('player.pause'); });
  audio.addEventListener('pause', () => { play.textContent = t('player.play'); });
  const toggle = () => (audio.paused ? audio.play().catch(() => {}) : audio.pause());
  const move = (by) => { audio.currentTime = Math.max(0, Math.min(audio.duration || 0, audio.currentTime + by)); };
  play.addEventListener('click', toggle);
  back.addEventListener('click', () => move(-10));
  forward.addEventListener('click', () => move(10));
  speed.addEventListener('change', () => { audio.playbackRate = Number(speed.value); });
  copy.addEventListener('click', async () => {
    linkField.select();
    try {
      await navigator.clipboard.writeText(link);
    } catch {
      document.execCommand('copy');
    }
    notice(t('player.copied'));
  });
  const keys = (event) => {
    if (event.target.closest('input, textarea, select, [contenteditable]')) return;
    if (event.key === ' ') { event.preventDefault(); toggle(); }
    else if (event.key === 'ArrowLeft') { event.preventDefault(); move(-10); }
    else if (event.key === 'ArrowRight') { event.preventDefault(); move(10); }
  };
  document.addEventListener('keydown', keys);
  current = { wave: surfer, keys };
}
