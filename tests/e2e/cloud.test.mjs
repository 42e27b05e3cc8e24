// Accounts and sync in the page, with the real account service: two program folders act as
// two computers on one account; work done on both while the service is away merges without
// losing either side's attempts, passes or drafts; logging out returns to the guest progress.

import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { spawn } from 'node:child_process';
import { existsSync, mkdtempSync, readdirSync, readFileSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { makeFolder, startProgram, launchBrowser, openPage, setCode, editorText, waitFor, judgeReady, ROOT, SHOTS } from './harness.mjs';
import { smallBank, SUM_REFERENCE } from './fixtures.mjs';

const CLOUD = process.env.TAVRIN_CLOUD || join(ROOT, 'build/linux/tavrin-cloud');
const PASSWORD = 'correct horse';
const work = mkdtempSync(join(tmpdir(), 'tavrin-e2e-cloud-'));

// The real service on a fixed port, so that it can be stopped and started again in place.
async function startService(port = 0) {
  const proc = spawn(CLOUD, ['--listen', `127.0.0.1:${port}`, '--data', join(work, 'service'),
    '--argon2-ops', '1', '--argon2-mem-kib', '64'], { stdio: ['ignore', 'pipe', 'pipe'] });
  let out = '';
  proc.stdout.on('data', (d) => { out += d; });
  const url = await waitFor(() => (/https?:\/\/127\.0\.0\.1:\d+/.exec(out) || [])[0], 30000, 'the service to start');
  const exited = new Promise((resolve) => proc.on('exit', resolve));
  return { proc, url, port: Number(url.split(':').pop()), async stop() { proc.kill('SIGTERM'); await exited; } };
}

const guestState = {
  version: 1, settings: {},
  records: { sum: { drafts: { c: '// 游客草稿\n' }, attempts: 2, best: 'accepted', passDates: ['2026-01-05'] } },
};

let service;
let browser;
const apps = [];

before(async () => {
  service = await startService();
  browser = await launchBrowser();
  for (const name of ['pc1', 'pc2']) {
    const folder = makeFolder({ bank: smallBank(), state: name === 'pc1' ? guestState : undefined });
    // Each computer's own user config folder (the key that seals the stored sign-in).
    apps.push(await startProgram(folder, { env: { XDG_CONFIG_HOME: join(work, name + '-config') } }));
  }
});
after(async () => {
  await browser?.close();
  for (const app of apps) await app.stop();
  await service?.stop();
  rmSync(work, { recursive: true, force: true });
});

function accountState(app, profile) {
  const file = join(app.folder, 'data', `state-${profile}.json`);
  return existsSync(file) ? JSON.parse(readFileSync(file, 'utf8')) : null;
}

async function profileOf(app) {
  return (await app.api('/api/cloud/status')).data.profile;
}

async function syncState(page) {
  return page.getAttribute('#cloud-account', 'data-sync');
}

async function waitSynced(page, what) {
  await waitFor(async () => (await syncState(page)) === 'synced', 30000, what);
}

// A sync started by the learner from the account window.
async function syncNow(page) {
  if (!(await page.$('#cloud-dialog[open]'))) await page.click('#cloud-account');
  await page.evaluate(() => { document.querySelector('#cloud-account').dataset.sync = 'waiting'; });
  await page.click('#cloud-sync-now');
  await waitFor(async () => !['waiting', 'syncing'].includes(await syncState(page)), 60000, 'the sync to end');
  await page.click('#cloud-close');
}

async function signIn(page, how, name) {
  if (!(await page.$('#cloud-dialog[open]'))) await page.click('#cloud-account');
  await page.fill('#cloud-server', service.url);
  await page.click('#cloud-save-server');
  await page.waitForSelector('#cloud-username');
  await page.click(`.cloud-tabs [data-mode="${how}"]`);
  await page.fill('#cloud-username', name);
  await page.fill('#cloud-password', PASSWORD);
  await page.click('#cloud-submit');
}

async function submit(page, id, code) {
  await page.click(`.exercise-item[data-id="${id}"]`);
  await setCode(page, code);
  await page.click('#submit');
  await page.waitForSelector('#result .verdict-head, #result .verdict-error', { timeout: 60000 });
}

test('two computers on one account: sign-up, guest progress, sync, offline work, logout', async (t) => {
  if (!existsSync(CLOUD)) assert.fail(`the account service is not built: ${CLOUD}`);
  const judging = await judgeReady(apps[0]);
  const [pc1, pc2] = apps;
  const one = await openPage(browser, pc1.url);
  const two = await openPage(browser, pc2.url);

  // ---- the first computer registers; the recovery code is shown once with a copy button
  assert.match(await one.page.textContent('#cloud-account'), /游客/);
  // A plain-HTTP address elsewhere than this computer is refused with the program's prompt,
  // and stays in its field for correcting.
  await one.page.click('#cloud-account');
  await one.page.fill('#cloud-server', 'http://sync.example.org');
  await one.page.click('#cloud-save-server');
  await one.page.waitForSelector('.cloud-error');
  assert.match(await one.page.textContent('.cloud-error'), /^请输入 HTTPS 服务根地址，例如 https:\/\/.+；本地测试可用 http:\/\/127\.0\.0\.1:8080。$/);
  assert.equal(await one.page.inputValue('#cloud-server'), 'http://sync.example.org');
  await signIn(one.page, 'register', '小林');
  await one.page.waitForSelector('#cloud-recovery-code');
  assert.ok((await one.page.textContent('#cloud-recovery-code')).trim().length >= 10);
  assert.match(await one.page.textContent('.cloud-recovery'), /只显示这一次/);
  assert.ok(await one.page.$('.cloud-recovery button'), 'a copy button');
  // ...and offers to bring the guest's progress into the account.
  await one.page.waitForSelector('#dialog[open] .btn-primary');
  assert.match(await one.page.textContent('#dialog'), /合并到账号/);
  await one.page.click('#dialog[open] .btn-primary');
  await waitSynced(one.page, 'the first sync');
  // The guest's progress as it was left at sign-in (the page's own last save included).
  const guestBefore = readFileSync(join(pc1.folder, 'data', 'state.json'), 'utf8');
  assert.equal(JSON.parse(guestBefore).records.sum.attempts, 2);
  const profile = await profileOf(pc1);
  assert.equal(accountState(pc1, profile).records.sum.attempts, 2);
  assert.match(await one.page.textContent('#cloud-account'), /小林 · 已同步/);
  await one.page.screenshot({ path: join(SHOTS, 'cloud-account-window.png') });
  await one.page.click('#cloud-close');

  // ---- the second computer logs in and sees the same progress
  await signIn(two.page, 'login', '小林');
  await waitSynced(two.page, 'the second computer to sync');
  assert.equal(await profileOf(pc2), profile);
  await waitFor(async () => /state-passed/.test(await two.page.getAttribute('.exercise-item[data-id="sum"]', 'class')),
    10000, 'the pass from the first computer');
  assert.equal(accountState(pc2, profile).records.sum.attempts, 2);
  await two.page.click('#cloud-close');

  // ---- both work while the service is away
  const port = service.port;
  await service.stop();
  await one.page.click('.exercise-item[data-id="sum"]');
  await setCode(one.page, '// 第一台电脑的草稿\n');
  await one.page.click('#cloud-account');
  await one.page.click('#cloud-sync-now');
  await waitFor(async () => (await syncState(one.page)) === 'offline', 30000, 'the offline state');
  assert.match(await one.page.textContent('#cloud-dialog'), /暂时连接不到云端/);
  await one.page.click('#cloud-close');
  if (judging) await submit(one.page, 'greet', 'int main(void) { return 0; }\n');
  await new Promise((r) => setTimeout(r, 20)); // a later edit on the second computer is the newer draft
  await two.page.click('.exercise-item[data-id="sum"]');
  await setCode(two.page, '// 第二台电脑的草稿\n');
  if (judging) await submit(two.page, 'greet', 'int main(void) { return 1; }\n');
  await waitFor(() => accountState(pc2, profile)?.records?.sum?.drafts?.c === '// 第二台电脑的草稿\n', 10000, 'the local save');

  // ---- the service is back: both sync, nothing is lost
  service = await startService(port);
  for (const page of [one.page, two.page, one.page]) {
    await syncNow(page);
    await waitSynced(page, 'sync after the service came back');
  }
  for (const app of [pc1, pc2]) {
    const r = accountState(app, profile).records;
    assert.equal(r.sum.drafts.c, '// 第二台电脑的草稿\n', 'the newer draft is current');
    assert.deepEqual(r.sum.earlier.map((e) => e.code), ['// 第一台电脑的草稿\n'], 'the other draft is kept');
    assert.equal(r.sum.best, 'accepted');
    if (judging) assert.equal(r.greet.attempts, 2, 'attempts from both computers add up');
  }
  // Once both agree, further syncs change nothing: no new backups, no new revision.
  const backups = (app) => readdirSync(join(app.folder, 'data')).filter((n) => n.startsWith('bk-')).length;
  const before = [backups(pc1), backups(pc2), (await pc1.api('/api/cloud/pull')).data.body.revision];
  for (const page of [two.page, one.page, two.page]) await syncNow(page);
  assert.deepEqual([backups(pc1), backups(pc2), (await pc1.api('/api/cloud/pull')).data.body.revision], before);
  // The first computer's draft gave way to the newer one but stays as an earlier version
  // (checked above): a merge that loses nothing makes no backup file on either computer.

  // The earlier version can be seen and restored on the first computer (with a compiler both
  // computers also wrote "greet", which is listed first); the editor shows it when the exercise opens.
  await one.page.click('#cloud-account');
  await one.page.waitForSelector('.cloud-earlier li[data-id="sum"] button');
  await one.page.screenshot({ path: join(SHOTS, 'cloud-earlier-versions.png') });
  await one.page.click('.cloud-earlier li[data-id="sum"] button');
  await waitFor(() => accountState(pc1, profile).records.sum.drafts.c === '// 第一台电脑的草稿\n', 10000, 'the restored draft');
  assert.equal(accountState(pc1, profile).records.sum.earlier?.[0]?.code, '// 第二台电脑的草稿\n', 'the replaced draft is kept');
  await one.page.click('#cloud-close');
  await one.page.click('.exercise-item[data-id="sum"]');
  assert.equal(await editorText(one.page), '// 第一台电脑的草稿\n');
  await one.page.click('#cloud-account');

  // ---- logout: back to the guest progress, untouched
  await one.page.click('#cloud-logout');
  await waitFor(async () => /游客/.test(await one.page.textContent('#cloud-account')), 10000, 'the guest again');
  assert.equal(readFileSync(join(pc1.folder, 'data', 'state.json'), 'utf8'), guestBefore);
  // Nothing of the account or of the progress stays in the browser: the only thing the tab keeps
  // is this program run's own session token (from the address), so that a reload still works.
  const stored = await one.page.evaluate(() => ({ local: { ...localStorage }, session: { ...sessionStorage } }));
  assert.deepEqual(stored, { local: {}, session: { 'tavrin-token': pc1.token } }, 'the page keeps nothing of the account in its storage');
  for (const p of [one, two]) assert.deepEqual(p.problems.filter((x) => !/ERR_CONNECTION_REFUSED|Failed to load resource/.test(x)), []);
  void t;
});

test('a page follows a sign-in made elsewhere when it comes back to the front', async () => {
  const [pc1] = apps;
  const { page, problems } = await openPage(browser, pc1.url);
  assert.match(await page.textContent('#cloud-account'), /游客/);
  // Signed in by another window of the same program.
  const answer = await pc1.api('/api/cloud/login', { method: 'POST', body: { username: '小林', password: PASSWORD } });
  assert.equal(answer.data.ok, true);
  const profile = answer.data.status.profile;
  await page.evaluate(() => window.dispatchEvent(new Event('focus')));
  await waitFor(async () => /小林/.test(await page.textContent('#cloud-account')), 15000, 'the account in the page');
  await waitSynced(page, 'the sync after following the sign-in');
  // The page now saves for the account: its draft lands in the account's file, not the guest's.
  const guest = readFileSync(join(pc1.folder, 'data', 'state.json'), 'utf8');
  await page.click('.exercise-item[data-id="max2"]');
  await setCode(page, '// 跟随账号后的草稿\n');
  await waitFor(() => accountState(pc1, profile)?.records?.max2?.drafts?.cpp === '// 跟随账号后的草稿\n'
    || accountState(pc1, profile)?.records?.max2?.drafts?.c === '// 跟随账号后的草稿\n', 10000, 'the draft in the account file');
  assert.equal(readFileSync(join(pc1.folder, 'data', 'state.json'), 'utf8'), guest);
  assert.deepEqual(problems, []);
  await page.close();
});

test('the account window: practice needs no account, the address is checked in Chinese, a failed sign-in keeps the name', async () => {
  const app = await startProgram(makeFolder({ bank: smallBank() }), { env: { XDG_CONFIG_HOME: join(work, 'pc3-config') } });
  try {
    const { page, problems } = await openPage(browser, app.url);
    await page.click('#cloud-account');
    await page.waitForSelector('#cloud-dialog[open]');
    assert.match(await page.textContent('#cloud-no-account'), /练习不需要账号/);
    // address typed, what the window says (always Chinese, never the browser's own bubble)
    for (const [typed, said] of [['', /请填写服务地址/], ['sync.example.edu.cn', /要以 https:\/\/ 开头/], ['ftp://x', /要以 https:\/\/ 开头/]]) {
      await page.fill('#cloud-server', typed);
      await page.click('#cloud-save-server');
      await page.waitForSelector('.cloud-error');
      assert.match(await page.textContent('.cloud-error'), said, typed);
      assert.equal(await page.inputValue('#cloud-server'), typed, 'the address stays for correcting');
      assert.equal(await page.$eval('#cloud-server', (i) => i.validationMessage), '');
    }
    await page.fill('#cloud-server', service.url);
    await page.click('#cloud-save-server');
    await page.waitForSelector('#cloud-username');
    await page.click('#cloud-submit');
    assert.match(await page.textContent('.cloud-error'), /请填写用户名/);
    await page.fill('#cloud-username', 'nobody-here');
    await page.fill('#cloud-password', 'not the password');
    await page.click('#cloud-submit');
    await waitFor(async () => /\S/.test(await page.textContent('.cloud-error').catch(() => '')) && !(await page.isDisabled('#cloud-submit')), 30000, 'the refusal');
    assert.doesNotMatch(await page.textContent('.cloud-error'), /请填写/);
    assert.equal(await page.inputValue('#cloud-username'), 'nobody-here', 'the name stays after a failed sign-in');
    assert.equal(await page.inputValue('#cloud-password'), '');
    await page.screenshot({ path: join(SHOTS, 'account-failed-sign-in-1366x768.png') });
    assert.deepEqual(problems.filter((p) => !/401|403|status of 4/.test(p)), []);
    await page.close();
  } finally {
    await app.stop();
  }
});
