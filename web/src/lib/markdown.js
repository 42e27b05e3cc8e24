// The learner's documents are Markdown files in the program folder. This reads the part of
// Markdown they use (headings, paragraphs, lists, tables, code, `code` and **bold**) into
// plain blocks; the page builds them with textContent only, so a document holds no markup.

// inline text -> [{ t: 'text' | 'code' | 'b', v }]
export function inline(text) {
  const out = [];
  const push = (t, v) => { if (v) out.push({ t, v }); };
  let rest = text;
  while (rest) {
    const m = /`([^`]+)`|\*\*([^*]+)\*\*/.exec(rest);
    if (!m) { push('text', rest); break; }
    push('text', rest.slice(0, m.index));
    if (m[1] !== undefined) push('code', m[1]);
    else push('b', m[2]);
    rest = rest.slice(m.index + m[0].length);
  }
  return out;
}

function cells(line) {
  return line.trim().replace(/^\|/, '').replace(/\|$/, '').split('|').map((c) => inline(c.trim()));
}

// text -> [{ type: 'h', level, inline } | { type: 'p', inline } | { type: 'ul' | 'ol', items }
//          | { type: 'table', head, rows } | { type: 'code', text }]
export function parseMarkdown(text) {
  const lines = String(text).replace(/\r\n?/g, '\n').split('\n');
  const blocks = [];
  let i = 0;
  const isTableRule = (l) => /^\s*\|?\s*:?-{3,}:?\s*(\|\s*:?-{3,}:?\s*)*\|?\s*$/.test(l);
  while (i < lines.length) {
    const line = lines[i];
    if (!line.trim()) { i++; continue; }
    let m;
    if ((m = /^(#{1,6})\s+(.*)$/.exec(line))) {
      blocks.push({ type: 'h', level: m[1].length, inline: inline(m[2].trim()) });
      i++;
    } else if (/^```/.test(line)) {
      const body = [];
      for (i++; i < lines.length && !/^```/.test(lines[i]); i++) body.push(lines[i]);
      i++;
      blocks.push({ type: 'code', text: body.join('\n') });
    } else if (/^( {4}|\t)/.test(line)) {
      const body = [];
      while (i < lines.length && (/^( {4}|\t)/.test(lines[i]) || (!lines[i].trim() && /^( {4}|\t)/.test(lines[i + 1] || '')))) {
        body.push(lines[i].replace(/^( {4}|\t)/, ''));
        i++;
      }
      blocks.push({ type: 'code', text: body.join('\n') });
    } else if (line.trim().startsWith('|') && isTableRule(lines[i + 1] || '')) {
      const head = cells(line);
      const rows = [];
      for (i += 2; i < lines.length && lines[i].trim().startsWith('|'); i++) rows.push(cells(lines[i]));
      blocks.push({ type: 'table', head, rows });
    } else if ((m = /^\s*([-*]|\d+[.)])\s+/.exec(line))) {
      const type = /\d/.test(m[1]) ? 'ol' : 'ul';
      const marker = type === 'ol' ? /^\s*\d+[.)]\s+/ : /^\s*[-*]\s+/;
      const items = [];
      while (i < lines.length && lines[i].trim()) {
        if (marker.test(lines[i])) items.push(lines[i].replace(marker, ''));
        else if (items.length && /^\s+/.test(lines[i])) items[items.length - 1] += lines[i].trim();
        else break;
        i++;
      }
      blocks.push({ type, items: items.map(inline) });
    } else {
      const para = [];
      while (i < lines.length && lines[i].trim() && !/^(#{1,6}\s|```|\s*([-*]|\d+[.)])\s)/.test(lines[i])
             && !(lines[i].trim().startsWith('|') && isTableRule(lines[i + 1] || ''))) {
        para.push(lines[i].trim());
        i++;
      }
      // Chinese lines join without a space; a break between two Latin words keeps one
      const joined = para.reduce((acc, l) => (acc && /[\x21-\x7e]$/.test(acc) && /^[\x21-\x7e]/.test(l) ? `${acc} ${l}` : acc + l), '');
      blocks.push({ type: 'p', inline: inline(joined) });
    }
  }
  return blocks;
}
