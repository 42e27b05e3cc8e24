// The help window's reading of the learner's documents: each block kind they use, and text
// that only looks like markup staying text.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { readFileSync } from 'node:fs';
import { parseMarkdown, inline } from '../../web/src/lib/markdown.js';

const T = (v) => ({ t: 'text', v });

const cases = [
  ['heading levels', '# 标题\n### 小节 `x`', [
    { type: 'h', level: 1, inline: [T('标题')] },
    { type: 'h', level: 3, inline: [T('小节 '), { t: 'code', v: 'x' }] }]],
  ['paragraph lines join (no space between Chinese lines)', '第一行\n第二行\nsee\nthis', [
    { type: 'p', inline: [T('第一行第二行see this')] }]],
  ['bold and code inline', '先**退出**再运行 `Tavrin.exe --stop`。', [
    { type: 'p', inline: [T('先'), { t: 'b', v: '退出' }, T('再运行 '), { t: 'code', v: 'Tavrin.exe --stop' }, T('。')] }]],
  ['bullets with a continued line', '- 一\n  接着\n- 二', [
    { type: 'ul', items: [[T('一接着')], [T('二')]] }]],
  ['numbered list', '1. 退出\n2. 复制', [{ type: 'ol', items: [[T('退出')], [T('复制')]] }]],
  ['table', '| 文件 | 内容 |\n| --- | --- |\n| `a` | 题库 |', [
    { type: 'table', head: [[T('文件')], [T('内容')]], rows: [[[{ t: 'code', v: 'a' }], [T('题库')]]] }]],
  ['indented code keeps its text', 'x\n\n    Tavrin.exe --refresh-icons-in "D:\\某个文件夹"\n', [
    { type: 'p', inline: [T('x')] },
    { type: 'code', text: 'Tavrin.exe --refresh-icons-in "D:\\某个文件夹"' }]],
  ['fenced code', '```\n<b>x</b>\n```', [{ type: 'code', text: '<b>x</b>' }]],
  ['markup stays text', '<img src=x onerror=alert(1)> **<i>**', [
    { type: 'p', inline: [T('<img src=x onerror=alert(1)> '), { t: 'b', v: '<i>' }] }]],
  ['CRLF files read the same', '# 标题\r\n\r\n正文\r\n', [
    { type: 'h', level: 1, inline: [T('标题')] }, { type: 'p', inline: [T('正文')] }]],
];

for (const [name, text, blocks] of cases) {
  test(name, () => assert.deepEqual(parseMarkdown(text), blocks));
}

test('an unclosed mark is text', () => {
  assert.deepEqual(inline('a ** b ` c'), [T('a ** b ` c')]);
});

test('every line of the three documents shows up somewhere', () => {
  for (const name of ['使用说明.md', '安装与更新说明.md', '云端账号使用说明.md']) {
    const text = readFileSync(new URL(`../../docs/${name}`, import.meta.url), 'utf8');
    const shown = [];
    const walk = (x) => {
      if (typeof x === 'string') shown.push(x);
      else if (Array.isArray(x)) x.forEach(walk);
      else if (x && typeof x === 'object') Object.entries(x).forEach(([k, v]) => k !== 'type' && k !== 't' && walk(v));
    };
    walk(parseMarkdown(text));
    const all = shown.join('\n');
    for (const word of text.split(/[\s|`*#>-]+/).filter((w) => /[\u4e00-\u9fff]{2,}/.test(w))) {
      assert.ok(all.includes(word.replace(/^\d+[.)]/, '')), `${name}: ${word}`);
    }
  }
});
