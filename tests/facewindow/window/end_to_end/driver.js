// Drives the window's real page for the end-to-end test: added after app.js to the test bundle's
// copy of the page, it clicks the page's own controls in order, watches every bridge request,
// reply and event the page sees, and paints one cell per step along the bottom edge: blue while
// the step runs, green when it passed, red when it failed. The test reads the cells off the
// screen. A failed step writes why in a note that the failure screenshot shows.
//
// The flow comes from the session's initialPrefs: "e2eFlow" is "page" (references, search, live
// exchange, export, apply) or "update" (check and install an update).
'use strict';

(() => {
  const PAGE_STEPS = ['session', 'inspect', 'profile', 'search', 'selection', 'batch', 'forceSync', 'export', 'apply'];
  const UPDATE_STEPS = ['session', 'checkUpdate', 'performUpdate'];
  const PERSON = 'Astronaut';

  // ---- what the page sees ----
  let order = 0;
  const calls = [];   // {id, method, params, order, at, replyOrder, doneAt, ok, value, error}
  const events = [];  // {name, value, order, at}

  // app.js's top-level call() is a global binding, so its own clicks go through this wrapper.
  const pageCall = window.call;
  window.call = (method, params) => {
    const entry = { id: nextId, method, params, order: ++order, at: performance.now() };
    calls.push(entry);
    const promise = pageCall(method, params);
    promise.then((value) => { entry.ok = true; entry.value = value; entry.doneAt = performance.now(); },
                 (error) => { entry.ok = false; entry.error = error.message; entry.doneAt = performance.now(); });
    return promise;
  };
  const pageReply = window.__veltrimReply;
  window.__veltrimReply = (id, ok, value) => {
    const entry = calls.find((c) => c.id === id);
    if (entry) entry.replyOrder = ++order;
    pageReply(id, ok, value);
  };
  const pageEvent = window.__veltrimEvent;
  window.__veltrimEvent = (name, value) => {
    events.push({ name, value, order: ++order, at: performance.now() });
    pageEvent(name, value);
  };

  // ---- the cells and the note ----
  const strip = document.createElement('div');
  strip.style.cssText = 'position:fixed;left:0;right:0;bottom:0;height:10px;display:flex;z-index:2147483647;pointer-events:none';
  const note = document.createElement('pre');
  note.style.cssText = 'position:fixed;right:8px;bottom:14px;max-width:46%;margin:0;padding:6px 8px;font:11px monospace;' +
    'white-space:pre-wrap;background:rgba(0,0,0,0.8);color:#ddd;z-index:2147483647;pointer-events:none';
  note.hidden = true;
  const cells = {};
  const paint = (name, colour) => { cells[name].style.background = colour; };
  const say = (line) => { note.hidden = false; note.textContent += (note.textContent ? '\n' : '') + line; };

  // ---- helpers ----
  const sleep = (ms) => new Promise((resolve) => setTimeout(resolve, ms));
  class StepFailure extends Error {}
  const expect = (condition, why) => { if (!condition) throw new StepFailure(why); };
  async function until(test, seconds, what) {
    const end = performance.now() + seconds * 1000;
    for (;;) {
      const value = test();
      if (value) return value;
      if (performance.now() > end) throw new StepFailure('timed out waiting for ' + what);
      await sleep(50);
    }
  }
  // Clicks a control and waits for the bridge request it makes and its reply.
  async function clickFor(control, method, seconds) {
    const before = calls.length;
    $(control).click();
    const entry = await until(() => calls.slice(before).find((c) => c.method === method), 5, 'the page to ask ' + method);
    await until(() => entry.doneAt !== undefined, seconds, 'the reply to ' + method);
    expect(entry.ok, method + ' failed: ' + entry.error);
    return entry;
  }
  const eventsOf = (name, after) => events.filter((e) => e.name === name && e.order > after.order);
  // The run's progress: at least one step, the last one done == total, none after the reply.
  function checkProgress(name, entry, total) {
    const steps = eventsOf(name, entry);
    expect(steps.length > 0, 'no ' + name + ' event');
    const last = steps[steps.length - 1];
    expect(last.value.done === last.value.total, 'the last ' + name + ' is ' + last.value.done + '/' + last.value.total);
    if (total !== undefined) expect(last.value.total === total, name + ' total ' + last.value.total + ', not ' + total);
    expect(last.order < entry.replyOrder, 'a ' + name + ' event came after the reply');
    return steps;
  }
  const loaded = (img) => img.complete && img.naturalWidth > 0;
  const matchedIds = (matches) => new Set(matches.filter((m) => m.personName === PERSON && (m.tier === 'sure' || m.tier === 'mid'))
    .map((m) => m.photoId));

  // ---- the page flow ----
  const pageFlow = {
    async session() {
      await until(() => state.session, 20, 'the session');
      expect(state.session.photos.length === 3, 'the session has ' + state.session.photos.length + ' photos');
    },
    async inspect() {
      await until(() => !$('useLrRefs').hidden, 10, 'the button for the selected photos');
      const entry = await clickFor('useLrRefs', 'inspectRefPaths', 90);
      const photos = entry.value.photos;
      expect(photos.length === 1, photos.length + ' inspected photos');
      expect(photos[0].faces.length >= 1 && photos[0].chosenFaceIndex !== undefined,
             'no chosen face in ' + photos[0].fileName + (photos[0].error ? ': ' + photos[0].error : ''));
      const crop = await until(() => $('refPhotos').querySelector('img.face.chosen'), 5, 'the chosen face shown');
      await until(() => loaded(crop), 10, 'the face crop image');
      say('inspect: ' + photos[0].faces.length + ' face(s), chosen ' + photos[0].chosenFaceIndex);
    },
    async profile() {
      $('profileName').value = PERSON;
      const entry = await clickFor('saveProfile', 'saveProfile', 30);
      expect(entry.value.name === PERSON && entry.value.embeddings.length >= 1, 'the saved profile');
      await until(() => state.profiles.some((p) => p.id === entry.value.id), 10, 'the profile in the list');
      expect(state.selectedTargets.has('p:' + entry.value.id), 'the new profile is not selected for the search');
    },
    async search() {
      const entry = await clickFor('startSearch', 'startSearch', 150);
      const steps = checkProgress('scanProgress', entry, 3);
      const ids = matchedIds(entry.value.matches);
      expect(ids.has('p1') && ids.has('p2') && !ids.has('p3'), 'matched ' + [...ids].join(',') + ', not p1,p2');
      const images = await until(() => { const all = [...$('results').querySelectorAll('img')]; return all.length >= 4 && all; },
                                 10, 'the result cards');
      await until(() => images.every(loaded), 20, 'the result images');
      say('search: ' + steps.length + ' scanProgress event(s), matches ' + [...ids].join(','));
    },
    async selection() {
      const event = await until(() => events.find((e) => e.name === 'lrSelectionChanged'), 30, 'lrSelectionChanged');
      expect(event.value.version === 1, 'selection version ' + event.value.version);
      expect($('useLrRefs').textContent === 'Dùng 2 ảnh đang chọn', 'the button says ' + $('useLrRefs').textContent);
    },
    async batch() {
      const event = await until(() => events.find((e) => e.name === 'lrBatchChanged'), 30, 'lrBatchChanged');
      expect(event.value.version === 1 && event.value.photos.length === 2, 'batch v' + event.value.version);
      await until(() => state.session.photos.length === 2, 10, 'the page to take the batch over');
      const label = event.value.sourceName + ' · 2 ảnh';
      expect($('source').textContent === label, 'the source reads ' + $('source').textContent);
      // The batch's photos are served by their new ids.
      const thumb = new Image();
      thumb.src = thumbURL(event.value.photos[0].id);
      await until(() => thumb.complete, 20, 'the thumbnail of ' + event.value.photos[0].id);
      expect(loaded(thumb), 'no thumbnail for the batch photo ' + event.value.photos[0].id);
      await sleep(1000);  // a few more polls: neither file is announced again
      expect(events.filter((e) => e.name === 'lrSelectionChanged').length === 1, 'the selection came twice');
      expect(events.filter((e) => e.name === 'lrBatchChanged').length === 1, 'the batch came twice');
    },
    async forceSync() {
      const entry = await clickFor('syncLr', 'forceSyncLightroom', 10);
      const elapsed = entry.doneAt - entry.at;
      expect(entry.value.ok === true && entry.value.photoCount === 3 && entry.value.sourceName === 'Bộ sưu tập B',
             'forceSync replied ' + JSON.stringify(entry.value));
      const event = events.find((e) => e.name === 'lrBatchChanged' && e.value.version === 2);
      expect(event && event.order < entry.replyOrder, 'batch v2 did not come before the reply');
      expect(elapsed < 2000, 'the reply took ' + Math.round(elapsed) + ' ms although the batch came');
      await until(() => state.session.photos.length === 3, 10, 'the page to take batch v2 over');
      say('forceSync: replied after ' + Math.round(elapsed) + ' ms');
    },
    async export() {
      $('openAfterExport').checked = false;  // no file manager on the test display
      const entry = await clickFor('export', 'exportToFinder', 90);
      const result = entry.value;
      expect(!result.cancelled && result.destFolder, 'export replied ' + JSON.stringify(result));
      const wanted = new Set(entry.params.groups.flatMap((g) => g.paths)).size;
      expect(result.copied === wanted && result.errors.length === 0, 'copied ' + result.copied + ' of ' + wanted +
             (result.errors.length ? ': ' + result.errors.join('; ') : ''));
      checkProgress('exportProgress', entry);
      await until(() => $('status').textContent.startsWith('Đã xuất vào '), 5, 'the export status');
      say('export: ' + result.copied + ' photo(s) into ' + result.destFolder);
    },
    async apply() {
      await sleep(1500);  // the export's outcome stays on the screen for the test's screenshot
      // Keys meant for the chooser that reached the page would have clicked its focused button.
      expect(calls.filter((c) => c.method === 'inspectRefPaths').length === 1, 'a second reference inspection ran');
      $('closeAfterApply').checked = true;
      const entry = await clickFor('apply', 'applyToLightroom', 40);
      expect(entry.value.ok === true, 'the ack says ' + JSON.stringify(entry.value));
    },
  };
  // ---- the update flow ----
  const updateFlow = {
    session: pageFlow.session,
    async checkUpdate() {
      // The page asks "Cập nhật lên …?" next; the test answers it from the keyboard.
      const entry = await clickFor('checkUpdate', 'checkUpdate', 10);
      const info = entry.value;
      expect(info.available === true && info.latestVersion === '1.3.1' && info.currentVersion === '1.3.0' &&
             info.hasUrl === true && info.notes === 'Bản thử cho kiểm thử', 'checkUpdate replied ' + JSON.stringify(info));
    },
    async performUpdate() {
      const entry = await until(() => calls.find((c) => c.method === 'performUpdate'), 30, 'the page to ask performUpdate');
      await until(() => entry.doneAt !== undefined, 90, 'the reply to performUpdate');
      expect(entry.ok, 'performUpdate failed: ' + entry.error);
      const expectPatch = state.session.initialPrefs.expectPatch === 'true';
      expect(entry.value.ok === true && entry.value.version === '1.3.1' && entry.value.wasPatch === expectPatch,
             'performUpdate replied ' + JSON.stringify(entry.value));
      const steps = eventsOf('updateProgress', entry);
      const percents = steps.map((e) => e.value.percent);
      expect(steps.length > 0 && steps.every((e) => e.order < entry.replyOrder), 'updateProgress after the reply');
      expect(percents.every((p, i) => i === 0 || p >= percents[i - 1]), 'the percents fall: ' + percents.join(' '));
      expect(percents[0] === 5 && percents.filter((p) => p > 5 && p <= 80).length >= 3,
             'too few download steps: ' + percents.join(' '));
      const last = steps[steps.length - 1].value;
      expect(last.percent === 100 && last.text === 'Cập nhật hoàn tất!', 'the last step is ' + JSON.stringify(last));
      await until(() => $('status').textContent.startsWith('Đã cập nhật lên 1.3.1'), 5, 'the update status');
      say('update: ' + (entry.value.wasPatch ? 'patch' : 'full') + ', percents ' + percents.join(' '));
    },
  };

  async function run() {
    await until(() => state.session, 20, 'the session').catch(() => {});
    const prefs = (state.session && state.session.initialPrefs) || {};
    const update = prefs.e2eFlow === 'update';
    const names = update ? UPDATE_STEPS : PAGE_STEPS;
    const flow = update ? updateFlow : pageFlow;
    for (const name of names) {
      cells[name] = document.createElement('div');
      cells[name].style.cssText = 'flex:1;background:#000;border-right:2px solid #000';
      strip.append(cells[name]);
    }
    document.body.append(strip, note);
    for (const name of names) {
      paint(name, 'rgb(0, 0, 255)');
      try {
        await flow[name]();
        paint(name, 'rgb(0, 255, 0)');
      } catch (e) {
        paint(name, 'rgb(255, 0, 0)');
        say(name + ' FAILED: ' + e.message);
        return;
      }
    }
  }

  window.addEventListener('load', () => { run(); });
})();
