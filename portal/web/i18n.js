// Every text the page shows, in English and Chinese. t(key) gives the chosen language's.
const texts = {
  en: {
    'title': 'Call archive', 'nav.calls': 'Calls', 'nav.stations': 'Stations', 'nav.log': 'Access log',
    'nav.users': 'Users', 'logout': 'Log out',
    'login.title': 'Log in to the call archive', 'login.name': 'Name', 'login.password': 'Password',
    'login.submit': 'Log in', 'login.failed': 'Wrong name or password.',
    'login.wait': 'Too many failed logins. Try again in {0} s.',
    'search.from': 'From', 'search.to': 'To', 'search.station': 'Station', 'search.office': 'Office',
    'search.channel': 'Channel', 'search.number': 'Number', 'search.callerName': 'Caller name',
    'search.memo': 'Memo', 'search.mark': 'Marked', 'search.hold': 'On hold', 'search.minLength': 'Shortest (s)',
    'search.maxLength': 'Longest (s)', 'search.any': 'Any', 'search.yes': 'Yes', 'search.no': 'No',
    'search.all': 'All', 'search.submit': 'Search', 'search.export': 'Export as ZIP',
    'results.total': '{0} calls found', 'results.totalAtLeast': 'More than {0} calls found',
    'results.more': 'More', 'results.none': 'No calls match.',
    'col.time': 'Time', 'col.length': 'Length', 'col.station': 'Station', 'col.channel': 'Channel',
    'col.caller': 'Caller', 'col.callerName': 'Caller name', 'col.callee': 'Dialled', 'col.mark': 'Mark',
    'col.memo': 'Memo', 'col.hold': 'Hold',
    'player.choose': 'Choose a call to hear it.', 'player.play': 'Play', 'player.pause': 'Pause',
    'player.back': '−10 s', 'player.forward': '+10 s', 'player.speed': 'Speed', 'player.download': 'Download',
    'player.copyLink': 'Copy link', 'player.copied': 'Link copied.', 'player.mark': 'Marked',
    'player.hold': 'On hold', 'player.memo': 'Memo', 'player.save': 'Save memo', 'player.saved': 'Saved.',
    'player.digest': 'Digest', 'player.chain': 'Chain', 'player.pauses': 'Paused', 'player.none': 'none',
    'player.keys': 'Space plays or pauses; ← and → move 10 s.',
    'verify.matches': 'matches the audio', 'verify.differs': 'DOES NOT match the audio',
    'verify.unknown': 'not recorded',
    'chain.verified': 'verified: in the chain the station signed', 'chain.unsigned': 'in the chain, not signed yet',
    'chain.differs': 'the archive DIFFERS from the chain', 'chain.broken': 'BROKEN', 'chain.unknown': 'not in a chain',
    'chain.key': 'key',
    'stations.title': 'Stations', 'stations.station': 'Station', 'stations.contact': 'Last contact',
    'stations.version': 'Version', 'stations.boxes': 'Boxes', 'stations.waiting': 'Waiting',
    'stations.disk': 'Free disk', 'stations.storing': 'Storing', 'stations.silent': 'silent',
    'log.title': 'Access log', 'log.actor': 'Who', 'log.action': 'Action', 'log.time': 'Time',
    'log.call': 'Call', 'log.detail': 'Detail', 'log.address': 'Address', 'log.source': 'Source',
    'log.csv': 'Export as CSV', 'log.filter': 'Filter',
    'users.title': 'Users', 'users.name': 'Name', 'users.role': 'Role', 'users.offices': 'Offices',
    'users.allStations': 'All stations', 'users.disabled': 'Disabled', 'users.password': 'Password',
    'users.add': 'Add user', 'users.remove': 'Remove', 'users.offices.title': 'Offices',
    'users.office.name': 'Office', 'users.office.stations': 'Stations (comma-separated)',
    'users.office.save': 'Save office', 'users.saved': 'Saved.',
    'error.generic': 'Something went wrong: {0}', 'error.denied': 'Your role may not do this.',
    'error.session': 'Your session has ended: log in again.',
  },
  zh: {
    'title': '通话档案', 'nav.calls': '通话', 'nav.stations': '工作站', 'nav.log': '访问日志',
    'nav.users': '用户', 'logout': '退出',
    'login.title': '登录通话档案', 'login.name': '用户名', 'login.password': '密码',
    'login.submit': '登录', 'login.failed': '用户名或密码错误。',
    'login.wait': '登录失败次数过多，请 {0} 秒后再试。',
    'search.from': '开始', 'search.to': '结束', 'search.station': '工作站', 'search.office': '办公室',
    'search.channel': '通道', 'search.number': '号码', 'search.callerName': '来电者姓名',
    'search.memo': '备注', 'search.mark': '已标记', 'search.hold': '保留', 'search.minLength': '最短（秒）',
    'search.maxLength': '最长（秒）', 'search.any': '不限', 'search.yes': '是', 'search.no': '否',
    'search.all': '全部', 'search.submit': '搜索', 'search.export': '导出 ZIP',
    'results.total': '找到 {0} 个通话', 'results.totalAtLeast': '找到超过 {0} 个通话',
    'results.more': '更多', 'results.none': '没有匹配的通话。',
    'col.time': '时间', 'col.length': '时长', 'col.station': '工作站', 'col.channel': '通道',
    'col.caller': '来电号码', 'col.callerName': '来电者姓名', 'col.callee': '拨出号码', 'col.mark': '标记',
    'col.memo': '备注', 'col.hold': '保留',
    'player.choose': '选择一个通话来收听。', 'player.play': '播放', 'player.pause': '暂停',
    'player.back': '−10 秒', 'player.forward': '+10 秒', 'player.speed': '速度', 'player.download': '下载',
    'player.copyLink': '复制链接', 'player.copied': '链接已复制。', 'player.mark': '已标记',
    'player.hold': '保留', 'player.memo': '备注', 'player.save': '保存备注', 'player.saved': '已保存。',
    'player.digest': '摘要', 'player.chain': '链', 'player.pauses': '暂停', 'player.none': '无',
    'player.keys': '空格键播放或暂停；← 和 → 移动 10 秒。',
    'verify.matches': '与音频一致', 'verify.differs': '与音频不一致', 'verify.unknown': '未记录',
    'chain.verified': '已验证：在工作站签名的链中', 'chain.unsigned': '在链中，尚未签名',
    'chain.differs': '存档与链不一致', 'chain.broken': '链已损坏', 'chain.unknown': '不在链中',
    'chain.key': '密钥',
    'stations.title': '工作站', 'stations.station': '工作站', 'stations.contact': '最后联系',
    'stations.version': '版本', 'stations.boxes': '录音盒', 'stations.waiting': '等待中',
    'stations.disk': '可用磁盘', 'stations.storing': '正在存储', 'stations.silent': '无响应',
    'log.title': '访问日志', 'log.actor': '用户', 'log.action': '操作', 'log.time': '时间',
    'log.call': '通话', 'log.detail': '详情', 'log.address': '地址', 'log.source': '来源',
    'log.csv': '导出 CSV', 'log.filter': '筛选',
    'users.title': '用户', 'users.name': '用户名', 'users.role': '角色', 'users.offices': '办公室',
    'users.allStations': '所有工作站', 'users.disabled': '已停用', 'users.password': '密码',
    'users.add': '添加用户', 'users.remove': '删除', 'users.offices.title': '办公室',
    'users.office.name': '办公室', 'users.office.stations': '工作站（逗号分隔）',
    'users.office.save': '保存办公室', 'users.saved': '已保存。',
    'error.generic': '出错了：{0}', 'error.denied': '您的角色不能执行此操作。',
    'error.session': '会话已结束，请重新登录。',
  },
};

let language = localStorage.getItem('language') || (navigator.language.startsWith('zh') ? 'zh' : 'en');
if (!texts[language]) language = 'en';

export function currentLanguage() { return language; }

export function setLanguage(lang) {
  language = texts[lang] ? lang : 'en';
  localStorage.setItem('language', language);
  document.documentElement.lang = language === 'zh' ? 'zh-CN' : 'en';
  translate(document);
}

export function t(key, ...args) {
  const text = texts[language][key] ?? texts.en[key] ?? key;
  return text.replace(/\{(\d)\}/g, (_, i) => String(args[Number(i)] ?? ''));
}

// Fills every element marked data-i18n (its text) or data-i18n-label (its aria-label).
export function translate(root) {
  for (const el of root.querySelectorAll('[data-i18n]')) el.textContent = t(el.dataset.i18n);
  for (const el of root.querySelectorAll('[data-i18n-label]')) el.setAttribute('aria-label', t(el.dataset.i18nLabel));
}
