// Where an exercise stands, read from its progress record. A pass earned on tests that the
// bank has since changed no longer counts, but the learner is told why instead of seeing a
// plain "not passed": until a pass on the tests in use now, the exercise is "retest".
//
// The record keeps its best result per test basis (`results`, keyed by the hash of the tests),
// the basis in use (`basis`) and, once a change of tests cleared a pass, when (`clearedAt`).
// All three survive reloads and syncs, so the wording does too.

export const STATE_LABEL = {
  passed: '已通过', retest: '测试改了，需要重新提交', tried: '提交过没通过', started: '写了代码还没提交', new: '还没开始',
};

function currentBasis(r) {
  return typeof r.basis === 'string' ? r.basis : '';
}

function clearedAt(r) {
  return typeof r.clearedAt === 'number' && Number.isFinite(r.clearedAt) && r.clearedAt > 0 ? r.clearedAt : 0;
}

// A pass is recorded for other tests than the ones in use, and none for these. Files written
// before results were kept per basis only remember that a pass was cleared.
export function passedOnOldTests(r) {
  if (!r || r.best === 'accepted') return false;
  const results = r.results && typeof r.results === 'object' ? r.results : {};
  const here = currentBasis(r);
  return Object.entries(results).some(([basis, status]) => status === 'accepted' && basis !== here) || clearedAt(r) > 0;
}

export function standing(r) {
  if (!r) return 'new';
  if (r.best === 'accepted') return 'passed';
  if (passedOnOldTests(r)) return 'retest';
  if (r.attempts > 0) return 'tried';
  // Code written but never submitted: nothing has failed yet.
  if (Object.values(r.drafts || {}).some((d) => d)) return 'started';
  return 'new';
}

// A submission judged on tests other than the ones in use. Entries name their tests; older
// ones do not, and count as old when they come before the last change of tests.
export function onOldTests(entry, r) {
  if (!entry || !r) return false;
  if (typeof entry.basis === 'string') return entry.basis !== currentBasis(r);
  const cleared = clearedAt(r);
  return cleared > 0 && typeof entry.at === 'number' && entry.at <= cleared;
}

function day(ms) {
  const d = new Date(ms);
  const p = (n) => String(n).padStart(2, '0');
  return `${d.getFullYear()}-${p(d.getMonth() + 1)}-${p(d.getDate())}`;
}

// The sentence under an exercise's title while its pass waits for the new tests.
export function retestNote(r) {
  if (!passedOnOldTests(r)) return '';
  const cleared = clearedAt(r);
  const when = cleared ? `（${day(cleared)}）` : '';
  return `题目的测试改了${when}，之前的通过是按旧测试评测的，需要用现在的测试重新提交一次。`;
}

export const OLD_TESTS = '旧测试';
export const OLD_TESTS_TITLE = '这次提交是按改动之前的测试评测的，现在的测试已经不同。';
