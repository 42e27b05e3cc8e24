// The help window: the three documents of the program folder, read from the program and shown
// as text (a .md file opened from the folder shows as plain text for most learners).
import { $, el, clear, ask } from '../lib/dom.js';
import { parseMarkdown } from '../lib/markdown.js';

export const DOCUMENTS = [
  { path: '/help/guide.md', label: '使用说明' },
  { path: '/help/install.md', label: '安装与更新说明' },
  { path: '/help/account.md', label: '账号与同步' },
];

function inlineNodes(parts) {
  return parts.map((p) => (p.t === 'code' ? el('code', { text: p.v }) : p.t === 'b' ? el('strong', { text: p.v }) : p.v));
}

export function renderDocument(text) {
  return parseMarkdown(text).map((b) => {
    if (b.type === 'h') return el(`h${Math.min(b.level + 1, 6)}`, null, inlineNodes(b.inline));
    if (b.type === 'p') return el('p', null, inlineNodes(b.inline));
    if (b.type === 'code') return el('pre', null, el('code', { text: b.text }));
    if (b.type === 'table') {
      return el('table', null,
        el('thead', null, el('tr', null, b.head.map((c) => el('th', null, inlineNodes(c))))),
        el('tbody', null, b.rows.map((r) => el('tr', null, r.map((c) => el('td', null, inlineNodes(c)))))));
    }
    return el(b.type, null, b.items.map((item) => el('li', null, inlineNodes(item))));
  });
}

async function load(article, doc, tabs) {
  for (const t of tabs) t.setAttribute('aria-selected', String(t.dataset.path === doc.path));
  clear(article).append(el('p', { class: 'help-wait', text: '正在读取……' }));
  let text = null;
  try {
    const r = await fetch(doc.path, { cache: 'no-store' });
    if (r.ok) text = await r.text();
  } catch {
    text = null;
  }
  clear(article);
  if (text === null) {
    article.append(el('p', { class: 'help-wait', text: `读不到《${doc.label}》。它应该在程序文件夹里，和 Tavrin 程序放在一起。` }));
    return;
  }
  article.append(...renderDocument(text));
  article.scrollTop = 0;
}

export function openHelp() {
  const article = el('article', { class: 'help-doc', tabindex: '0' });
  const tabs = DOCUMENTS.map((doc) => el('button', {
    type: 'button', class: 'btn btn-quiet help-tab', text: doc.label, role: 'tab', dataset: { path: doc.path },
    onclick: () => load(article, doc, tabs),
  }));
  const body = el('div', { class: 'help' }, el('div', { class: 'help-tabs', role: 'tablist' }, tabs), article);
  $('#dialog').classList.add('dialog-help');
  const closed = ask('帮助', body, [{ label: '关闭', value: null, primary: true }]);
  closed.then(() => $('#dialog').classList.remove('dialog-help'));
  load(article, DOCUMENTS[0], tabs);
  return closed;
}
