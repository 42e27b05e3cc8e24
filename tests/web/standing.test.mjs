// What the page says about an exercise whose tests changed after it was passed: the state
// behind the list mark, the title's note and the history's "old tests", and that the merge
// and the progress file keep what these read.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { standing, passedOnOldTests, onOldTests, retestNote, STATE_LABEL } from '../../web/src/lib/standing.js';
import { join, upgrade, trimHistory, forAccount } from '../../web/src/sync-merge.js';
import { progress, record, restamp, noteVerdict, stampEdits, normalize } from '../../web/src/lib/progress.js';
import { judgingBasis } from '../../web/src/lib/bank.js';

const T = Date.UTC(2026, 2, 14, 4, 0, 0);
const copy = (x) => JSON.parse(JSON.stringify(x));

test('an exercise\'s state: a pass on tests the bank no longer has is neither passed nor a plain failure', () => {
  const cases = [
    ['no record', null, 'new'],
    ['passed on the tests in use', { best: 'accepted', basis: 'b2', results: { b2: 'accepted' }, attempts: 1 }, 'passed'],
    ['passed, then the tests changed', { best: 'failed', basis: 'b2', results: { b1: 'accepted', b2: 'failed' }, attempts: 1, clearedAt: T }, 'retest'],
    ['passed without a counted attempt, then the tests changed', { best: '', basis: 'b2', results: { b1: 'accepted' }, attempts: 0, clearedAt: T }, 'retest'],
    ['failed again on the new tests', { best: 'failed', basis: 'b2', results: { b1: 'accepted', b2: 'failed' }, attempts: 3, clearedAt: T }, 'retest'],
    ['passed again on the new tests', { best: 'accepted', basis: 'b2', results: { b1: 'accepted', b2: 'accepted' }, attempts: 2, clearedAt: T }, 'passed'],
    ['a pass from before passes named their tests', { best: 'failed', basis: 'b2', results: { '': 'accepted', b2: 'failed' }, attempts: 1 }, 'retest'],
    ['an older file that only remembers the clearing', { best: 'failed', basis: 'b2', attempts: 2, clearedAt: T }, 'retest'],
    ['failures on old tests are no lost pass', { best: 'failed', basis: 'b2', results: { b1: 'failed', b2: 'failed' }, attempts: 2 }, 'tried'],
    ['only a failure on the old tests, none yet on these', { best: '', basis: 'b2', results: { b1: 'compile_error' }, attempts: 1 }, 'tried'],
    ['a draft and no submission', { best: '', drafts: { c: 'int main' }, attempts: 0, results: {} }, 'started'],
    ['nothing yet', { best: '', drafts: {}, attempts: 0, results: {} }, 'new'],
  ];
  for (const [what, r, want] of cases) {
    assert.equal(standing(r), want, what);
    assert.equal(passedOnOldTests(r), want === 'retest', what);
    assert.equal(retestNote(r) !== '', want === 'retest', what);
  }
  assert.equal(STATE_LABEL.retest, '测试改了，需要重新提交');
  const note = retestNote({ best: 'failed', basis: 'b2', results: { b1: 'accepted' }, clearedAt: new Date(2026, 2, 14, 12).getTime() });
  assert.equal(note, '题目的测试改了（2026-03-14），之前的通过是按旧测试评测的，需要用现在的测试重新提交一次。');
  assert.doesNotMatch(retestNote({ best: 'failed', basis: 'b2', results: { b1: 'accepted' } }), /（/, 'no date when none was kept');
});

test('a submission says it was judged on old tests by its own tests, or, before entries named them, by the clearing', () => {
  const r = { basis: 'b2', clearedAt: T };
  const cases = [
    ['judged on the tests in use', { at: T + 10, basis: 'b2' }, r, false],
    ['judged on other tests', { at: T + 10, basis: 'b1' }, r, true],
    ['named tests decide, not the time', { at: T - 10, basis: 'b2' }, r, false],
    ['an older entry from before the clearing', { at: T - 10 }, r, true],
    ['an older entry from after it', { at: T + 10 }, r, false],
    ['an older entry where nothing was cleared', { at: T - 10 }, { basis: 'b2' }, false],
    ['an entry of a record without a basis', { at: T, basis: '' }, {}, false],
  ];
  for (const [what, e, rec, want] of cases) assert.equal(onOldTests(e, rec), want, what);
});

// The page's own path: judged, bank changed, judged again, each time saved and read back.
test('through the page\'s progress: a cleared pass says so across saves until it is earned on the new tests', () => {
  const oldQ = { id: 'sum', compare: 'tokens', tests: [{ input: '1 2\n', output: '3\n' }] };
  const newQ = { id: 'sum', compare: 'tokens', tests: [{ input: '1 2\n', output: '3\n' }, { input: '5 6\n', output: '11\n' }] };
  progress.blocked = true; // no timers, no requests: only the state
  progress.device = 'pc1';
  progress.data = normalize({ version: 2, records: {}, settings: {} });
  progress.base = copy(progress.data);
  const save = () => { stampEdits(T); progress.data = normalize(copy(progress.data)); progress.base = copy(progress.data); };
  const verdict = (status) => ({ status, passed: status === 'accepted' ? 1 : 0, total: 1 });

  noteVerdict(oldQ, verdict('accepted'), new Date(T), { lang: 'c', code: 'old pass' });
  save();
  assert.equal(standing(record('sum')), 'passed');
  assert.equal(record('sum').history[0].basis, judgingBasis(oldQ));

  assert.equal(restamp([newQ], []), 1);
  assert.equal(standing(record('sum')), 'retest', 'at once, before any save');
  save();
  const r = record('sum');
  assert.equal(standing(r), 'retest', 'after a save and a read');
  assert.ok(onOldTests(r.history[0], r), 'the passing entry was on the old tests');

  noteVerdict(newQ, verdict('failed'), new Date(T + 60000), { lang: 'c', code: 'new fail' });
  save();
  assert.equal(standing(record('sum')), 'retest', 'a failure on the new tests does not hide why the pass went');
  assert.deepEqual(record('sum').history.map((e) => onOldTests(e, record('sum'))), [true, false]);

  noteVerdict(newQ, verdict('accepted'), new Date(T + 120000), { lang: 'c', code: 'new pass' });
  save();
  assert.equal(standing(record('sum')), 'passed');
  assert.equal(retestNote(record('sum')), '');
  assert.deepEqual(record('sum').history.map((e) => onOldTests(e, record('sum'))), [true, false, false], 'the old entry stays old');
});

// Two computers: A cleared the pass after a bank change; B still holds the upload from before.
test('syncs in any order keep what the wording reads', () => {
  const entry = (at, status, basis, code, dev) => ({ at, lang: 'c', status, passed: 1, total: 1, code, h: `${String(at).padStart(15, '0')}.00000.${dev}`, dev, ...(basis ? { basis } : {}) });
  const passedBefore = {
    version: 2, clock: `${String(T).padStart(15, '0')}.00000.pca`,
    records: { sum: { drafts: {}, attemptsBy: { pca: 1 }, results: { b1: 'accepted' }, basis: 'b1', basisAt: `${String(T).padStart(15, '0')}.00000.pca`,
      passDates: ['2026-03-14'], history: [entry(T, 'accepted', 'b1', 'ok', 'pca'), entry(T - 5000, 'failed', '', 'legacy', 'pca')] } },
    settings: {},
  };
  const uploaded = forAccount(upgrade(passedBefore));
  const cleared = upgrade(copy(passedBefore), { device: 'pca' });
  const rc = cleared.records.sum;
  rc.basis = 'b2'; rc.basisAt = `${String(T + 1000).padStart(15, '0')}.00000.pca`; rc.results.b2 = 'failed'; rc.clearedAt = T + 1000;
  cleared.clock = rc.basisAt;
  const onB = join(upgrade(uploaded, { device: 'pcb' }), uploaded);

  const merges = [
    ['A then the old upload', join(cleared, uploaded)],
    ['the old upload then A', join(uploaded, cleared)],
    ['B then A', join(onB, cleared)],
    ['repeated', join(join(cleared, onB), uploaded)],
  ];
  for (const [what, m] of merges) {
    const read = upgrade(JSON.parse(JSON.stringify(m)));
    trimHistory(read);
    const r = read.records.sum;
    assert.equal(standing(r), 'retest', what);
    assert.equal(r.clearedAt, T + 1000, what);
    const old = Object.fromEntries(r.history.map((e) => [e.code, onOldTests(e, r)]));
    assert.deepEqual(old, { ok: true, legacy: true }, what);
    assert.equal(r.history.find((e) => e.code === 'ok').basis, 'b1', `${what}: an entry keeps the tests it names`);
  }

  // A passes on the new tests: the stale upload cannot bring the warning back.
  const passedAgain = copy(join(cleared, uploaded));
  const ra = passedAgain.records.sum;
  ra.results.b2 = 'accepted';
  ra.history.push(entry(T + 2000, 'accepted', 'b2', 'ok2', 'pca'));
  for (const m of [join(passedAgain, uploaded), join(uploaded, passedAgain), join(onB, passedAgain)]) {
    const r = m.records.sum;
    assert.equal(standing(r), 'passed');
    assert.equal(onOldTests(r.history.find((e) => e.code === 'ok2'), r), false);
  }
});
