// The face-search window's page: talks to the tool through the "bridge" message handler and loads
// every image through the lrface scheme. No network, no framework.
'use strict';

const $ = (id) => document.getElementById(id);
const pending = new Map();
let nextId = 1;

window.__veltrimReply = (id, ok, value) => {
  const waiter = pending.get(id);
  if (!waiter) return;
  pending.delete(id);
  if (ok) waiter.resolve(value);
  else waiter.reject(new Error((value && value.error) || 'Lỗi không rõ'));
};

const eventHandlers = {};
window.__veltrimEvent = (name, value) => {
  const handler = eventHandlers[name];
  if (handler) handler(value);
};

function call(method, params) {
  return new Promise((resolve, reject) => {
    const id = nextId++;
    pending.set(id, { resolve, reject });
    window.webkit.messageHandlers.bridge.postMessage({ id, method, params: params || {} });
  });
}

function status(text, isError) {
  const bar = $('status');
  bar.textContent = text || '';
  bar.className = isError ? 'error' : 'muted';
}

async function attempt(what, work) {
  try {
    return await work();
  } catch (e) {
    status(what + ': ' + e.message, true);
    return undefined;
  }
}

const fileURL = (path) => 'lrface://file/?path=' + encodeURIComponent(path);
const thumbURL = (photoId) => 'lrface://thumb/' + encodeURIComponent(photoId);
const origURL = (photoId) => 'lrface://orig/' + encodeURIComponent(photoId);
const faceURL = (photoId, faceIndex) => 'lrface://face/' + encodeURIComponent(photoId) + '/' + faceIndex;

function el(tag, props, children) {
  const node = document.createElement(tag);
  Object.assign(node, props || {});
  for (const child of children || []) node.append(child);
  return node;
}

// ---- state ----
const state = {
  session: null,
  refs: [],          // InspectedReferencePhoto
  refOdd: new Set(), // photo indices whose chosen face looks like another person
  chosen: new Map(), // photo index -> face index picked by the user
  profiles: [],
  group: null,       // GroupLibraryResult
  selectedTargets: new Set(), // "p:<profile id>" or "g:<member id>"
  lrSelection: [],
  lastSearch: null,
};

// ---- session ----
async function loadSession() {
  const session = await attempt('Không đọc được phiên làm việc', () => call('getSession'));
  if (!session) return;
  state.session = session;
  $('source').textContent = session.sourceName + ' · ' + session.photos.length + ' ảnh';
  if (!$('collectionSetName').value) $('collectionSetName').value = session.defaultCollectionRoot || 'Lọc Khuôn Mặt AI';
  if (state.lrSelection.length === 0 && session.selectedRefPaths) setLrSelection(session.selectedRefPaths);
  // The likely first step: take the photos selected in Lightroom Classic as references.
  if (!$('useLrRefs').hidden && document.activeElement === document.body) $('useLrRefs').focus();
}

function setLrSelection(paths) {
  state.lrSelection = paths || [];
  const button = $('useLrRefs');
  button.hidden = state.lrSelection.length === 0;
  button.textContent = 'Dùng ' + state.lrSelection.length + ' ảnh đang chọn';
}

eventHandlers.lrSelectionChanged = (selection) => setLrSelection(selection.selectedRefPaths);
eventHandlers.lrBatchChanged = () => loadSession();

// ---- reference photos ----
async function inspect(paths) {
  if (!paths.length) return;
  status('Đang phân tích ' + paths.length + ' ảnh mẫu…');
  const response = await attempt('Không phân tích được ảnh mẫu', () => call('inspectRefPaths', { paths }));
  if (!response) return;
  state.refs = response.photos;
  state.refOdd = new Set(response.oddIndices);
  state.chosen = new Map();
  response.photos.forEach((photo, i) => {
    if (photo.chosenFaceIndex !== undefined) state.chosen.set(i, photo.chosenFaceIndex);
  });
  status('');
  renderRefs();
  // Next step: name the person.
  if (chosenFaces().length) $('profileName').focus();
}

function chosenFaces() {
  const out = [];
  state.refs.forEach((photo, i) => {
    const face = photo.faces.find((f) => f.faceIndex === state.chosen.get(i));
    if (face) out.push(face);
  });
  return out;
}

async function recheckOdd() {
  const faces = chosenFaces();
  const reply = await attempt('Không kiểm tra được ảnh mẫu', () =>
    call('refCheck', { embeddings: faces.map((f) => f.embedding) }));
  if (!reply) return;
  // The check numbers the chosen faces; map them back to their photos.
  const photoOfFace = [];
  state.refs.forEach((photo, i) => { if (photo.faces.some((f) => f.faceIndex === state.chosen.get(i))) photoOfFace.push(i); });
  state.refOdd = new Set(reply.oddIndices.map((k) => photoOfFace[k]));
  renderRefs();
}

function renderRefs() {
  const box = $('refPhotos');
  box.replaceChildren();
  state.refs.forEach((photo, i) => {
    const faces = el('div', { className: 'faces' });
    for (const face of photo.faces) {
      const img = el('img', { className: 'face', src: fileURL(face.cropPath), title: 'Khuôn mặt ' + (face.faceIndex + 1) });
      if (state.chosen.get(i) === face.faceIndex) {
        img.classList.add('chosen');
        if (state.refOdd.has(i)) { img.classList.add('odd'); img.title = 'Có vẻ là người khác'; }
      }
      img.onclick = () => { state.chosen.set(i, face.faceIndex); recheckOdd(); };
      faces.append(img);
    }
    const card = el('div', { className: 'refphoto' }, [el('div', { className: 'name', textContent: photo.fileName })]);
    if (photo.error) card.append(el('div', { className: 'error', textContent: photo.error }));
    else if (!photo.faces.length) card.append(el('div', { className: 'error', textContent: 'Không thấy khuôn mặt' }));
    card.append(faces);
    box.append(card);
  });
  $('saveProfile').disabled = chosenFaces().length === 0;
}

$('pickRefs').onclick = async () => {
  const reply = await attempt('Không mở được hộp chọn ảnh', () => call('pickRefFiles'));
  if (reply) await inspect(reply.paths);
};
$('useLrRefs').onclick = () => inspect(state.lrSelection);

$('saveProfile').onclick = async () => {
  const name = $('profileName').value.trim();
  if (!name) { status('Hãy nhập tên người trước khi lưu.', true); return; }
  const samples = chosenFaces().map((f) => ({ cropPath: f.cropPath, embedding: f.embedding }));
  const profile = await attempt('Không lưu được hồ sơ', () => call('saveProfile', { name, samples }));
  if (!profile) return;
  status('Đã lưu hồ sơ “' + profile.name + '”.');
  state.selectedTargets.add('p:' + profile.id);
  await loadProfiles();
  $('startSearch').focus();  // next step: search for them
};
$('profileName').onkeydown = (e) => { if (e.key === 'Enter' && !$('saveProfile').disabled) $('saveProfile').click(); };

// ---- saved profiles ----
function personRow(key, name, detail, avatarPath, extra) {
  const box = el('input', { type: 'checkbox', checked: state.selectedTargets.has(key) });
  box.onchange = () => { if (box.checked) state.selectedTargets.add(key); else state.selectedTargets.delete(key); };
  const avatar = el('img', { alt: '' });
  if (avatarPath) avatar.src = fileURL(avatarPath);
  return el('label', { className: 'person' },
    [box, avatar, el('span', { className: 'who', textContent: name }, [el('small', { textContent: detail })]), ...(extra || [])]);
}

async function loadProfiles() {
  const reply = await attempt('Không đọc được hồ sơ', () => call('listProfiles'));
  if (!reply) return;
  state.profiles = reply.profiles;
  const box = $('profiles');
  box.replaceChildren();
  if (!state.profiles.length) box.append(el('div', { className: 'muted', textContent: 'Chưa có hồ sơ nào.' }));
  for (const p of state.profiles) {
    const rename = el('button', { textContent: 'Đổi tên', type: 'button' });
    rename.onclick = async (e) => {
      e.preventDefault();
      const name = prompt('Tên mới cho “' + p.name + '”', p.name);
      if (name === null) return;
      if (await attempt('Không đổi tên được', () => call('renameProfile', { id: p.id, name }))) loadProfiles();
    };
    const remove = el('button', { textContent: 'Xoá', type: 'button' });
    remove.onclick = async (e) => {
      e.preventDefault();
      if (!confirm('Xoá hồ sơ “' + p.name + '”?')) return;
      if (await attempt('Không xoá được', () => call('deleteProfile', { id: p.id }))) {
        state.selectedTargets.delete('p:' + p.id);
        loadProfiles();
      }
    };
    const detail = p.embeddings.length + ' mẫu' + (p.oddCount ? ' · ' + p.oddCount + ' mẫu lạ' : '');
    box.append(personRow('p:' + p.id, p.name, detail, p.avatarPath, [rename, remove]));
  }
}

// ---- group library ----
eventHandlers.groupLoadProgress = (p) => status('Đang đọc nhóm: ' + p.done + '/' + p.total + ' · ' + p.name);

$('pickGroup').onclick = async () => {
  const reply = await attempt('Không mở được hộp chọn thư mục', () => call('pickGroupFolder'));
  if (!reply || !reply.folderPath) return;
  status('Đang đọc thư viện nhóm…');
  const group = await attempt('Không đọc được thư viện nhóm', () =>
    call('loadGroupFolder', { folderPath: reply.folderPath, multiFacePolicy: $('multiFacePolicy').value }));
  if (!group) return;
  state.group = group;
  for (const m of group.members) state.selectedTargets.add('g:' + m.id);
  status('');
  renderGroup();
};

function renderGroup() {
  const g = state.group;
  $('groupName').textContent = g.groupName + ' · ' + g.members.length + ' thành viên';
  const box = $('groupMembers');
  box.replaceChildren();
  for (const m of g.members) {
    const detail = m.sampleCount + ' mẫu' + (m.oddCount ? ' · ' + m.oddCount + ' mẫu lạ' : '');
    box.append(personRow('g:' + m.id, m.name, detail, m.avatarPath));
  }
  $('groupWarnings').replaceChildren(...g.warnings.map((w) => el('li', { textContent: w })));
}

// ---- search ----
function targets() {
  const out = [];
  for (const p of state.profiles)
    if (state.selectedTargets.has('p:' + p.id)) out.push({ id: p.id, name: p.name, embeddings: p.embeddings });
  if (state.group)
    for (const m of state.group.members)
      if (state.selectedTargets.has('g:' + m.id))
        out.push({ id: m.id, name: m.name, embeddings: m.embeddings, splitEmbeddings: m.splitEmbeddings });
  return out;
}

$('threshold').oninput = () => { $('thresholdValue').value = Number($('threshold').value).toFixed(2); };

eventHandlers.scanProgress = (p) => {
  $('scanProgress').max = Math.max(1, p.total);
  $('scanProgress').value = p.done;
  $('scanText').textContent = p.done + '/' + p.total + ' · ' + p.fileName;
};

$('startSearch').onclick = async () => {
  const chosen = targets();
  if (!chosen.length) { status('Hãy chọn ít nhất một người để tìm.', true); return; }
  $('startSearch').disabled = true;
  $('cancelSearch').disabled = false;
  $('scanProgress').hidden = false;
  status('Đang tìm…');
  const response = await attempt('Tìm kiếm thất bại', () => call('startSearch', {
    mode: $('mode').value, similarityThreshold: Number($('threshold').value), targets: chosen }));
  $('startSearch').disabled = false;
  $('cancelSearch').disabled = true;
  $('scanProgress').hidden = true;
  $('scanText').textContent = '';
  if (!response) return;
  state.lastSearch = response;
  status('');
  renderResults();
};
$('cancelSearch').onclick = () => call('cancelSearch');

const tierNames = { sure: 'Chắc chắn', mid: 'Có thể', maybe: 'Nghi ngờ' };

function byPerson(matches) {
  const people = new Map();
  for (const m of matches) {
    if (!people.has(m.personId)) people.set(m.personId, { name: m.personName, sure: [], mid: [], maybe: [] });
    const tier = people.get(m.personId)[m.tier];
    if (tier) tier.push(m);
  }
  return people;
}

function renderResults() {
  const r = state.lastSearch;
  $('summary').textContent = r.totalPhotos + ' ảnh · ' + r.scannedPhotos + ' đã quét · ' + r.cachedPhotos +
    ' từ bộ nhớ đệm · ' + r.skippedPhotos + ' bỏ qua · ' + r.matches.length + ' kết quả · ' + r.elapsedSeconds.toFixed(1) + ' giây';
  const box = $('results');
  box.replaceChildren();
  for (const [, person] of byPerson(r.matches)) {
    box.append(el('h3', { textContent: person.name }));
    for (const tier of ['sure', 'mid', 'maybe']) {
      if (!person[tier].length) continue;
      const grid = el('div', { className: 'grid' });
      for (const m of person[tier]) {
        const card = el('div', { className: 'match', title: m.path }, [
          el('img', { className: 'thumb', src: thumbURL(m.photoId), alt: '', loading: 'lazy' }),
          el('img', { className: 'crop', src: faceURL(m.photoId, m.faceIndex), alt: '' }),
          el('div', { className: 'meta', textContent: m.fileName + ' · ' + Math.round(m.similarity * 100) + '%' }),
        ]);
        card.onclick = () => { $('viewerImg').src = origURL(m.photoId); $('viewer').hidden = false; };
        grid.append(card);
      }
      box.append(el('div', { className: 'tier ' + tier },
        [el('h4', { textContent: tierNames[tier] + ' (' + person[tier].length + ')' }), grid]));
    }
  }
  if (!r.matches.length) box.append(el('div', { className: 'muted', textContent: 'Không tìm thấy ảnh nào.' }));
  $('actions').hidden = r.matches.length === 0;
}

$('viewer').onclick = () => { $('viewer').hidden = true; $('viewerImg').removeAttribute('src'); };

// ---- apply and export ----
$('apply').onclick = async () => {
  const r = state.lastSearch;
  if (!r) return;
  const matched = new Set(r.matches.map((m) => m.photoId));
  const applyGroups = [...byPerson(r.matches).values()].map((p) => ({
    personName: p.name, surePhotoIds: p.sure.map((m) => m.photoId), midPhotoIds: p.mid.map((m) => m.photoId) }));
  const photos = (state.session && state.session.photos) || [];
  status('Đang áp dụng vào Lightroom Classic…');
  const ack = await attempt('Không áp dụng được', () => call('applyToLightroom', {
    closeWindow: $('closeAfterApply').checked,
    applyGroups,
    colorLabelSure: $('colorLabelSure').value,
    pickSure: $('pickSure').checked ? 'pick' : 'unchanged',
    colorLabelMid: $('colorLabelMid').value,
    createCollections: $('createCollections').checked,
    collectionSetName: $('collectionSetName').value,
    unclassifiedPhotoIds: photos.filter((p) => !matched.has(p.id)).map((p) => p.id),
    includeUnclassifiedCollection: $('includeUnclassified').checked,
  }));
  if (ack) status((ack.ok ? 'Đã áp dụng: ' : 'Lightroom báo lỗi: ') + ack.updatedCount + ' ảnh, ' +
    ack.collectionCount + ' bộ sưu tập. ' + ack.message, !ack.ok);
};

eventHandlers.exportProgress = (p) => {
  $('exportProgress').max = Math.max(1, p.total);
  $('exportProgress').value = p.done;
  status('Đang xuất ' + p.folderName + ' · ' + p.copied + ' ảnh đã chép');
};

$('export').onclick = async () => {
  const r = state.lastSearch;
  if (!r) return;
  const groups = [...byPerson(r.matches).values()].map((p) => ({
    personName: p.name, paths: [...new Set([...p.sure, ...p.mid].map((m) => m.path))] }));
  $('cancelExport').disabled = false;
  $('exportProgress').hidden = false;
  const result = await attempt('Xuất ảnh thất bại', () => call('exportToFinder', {
    groups,
    alwaysCreateSubfolders: $('alwaysSubfolders').checked,
    existingFolderPolicy: $('existingFolderPolicy').value,
    includeReferencePhotos: $('includeRefs').checked,
    includePairedRaw: $('includeRaw').checked,
    openAfterExport: $('openAfterExport').checked,
  }));
  $('cancelExport').disabled = true;
  $('exportProgress').hidden = true;
  if (!result) return;
  if (result.cancelled && result.destPath === undefined) { status('Đã huỷ xuất ảnh.'); return; }
  status((result.cancelled ? 'Đã dừng xuất. ' : 'Đã xuất vào ' + result.destFolder + ': ') + result.copied +
    ' ảnh, ' + result.foldersCreated + ' thư mục' + (result.errors.length ? ' · ' + result.errors.length + ' lỗi' : ''),
    result.errors.length > 0);
};
$('cancelExport').onclick = () => call('cancelExport');

// ---- header tools ----
$('syncLr').onclick = async () => {
  status('Đang đồng bộ với Lightroom Classic…');
  const reply = await attempt('Không đồng bộ được', () => call('forceSyncLightroom'));
  if (!reply) return;
  await loadSession();
  status('Đã đồng bộ: ' + reply.photoCount + ' ảnh từ ' + reply.sourceName + '.');
};

function megabytes(bytes) { return (bytes / 1048576).toFixed(1) + ' MB'; }

$('cacheInfo').onclick = async () => {
  const stats = await attempt('Không đọc được bộ nhớ đệm', () => call('cacheInfo'));
  if (!stats) return;
  if (confirm('Bộ nhớ đệm: ' + stats.entryCount + ' ảnh, ' + megabytes(stats.totalBytes) + '.\nXoá toàn bộ bộ nhớ đệm?')) {
    if (await attempt('Không xoá được bộ nhớ đệm', () => call('clearCache'))) status('Đã xoá bộ nhớ đệm.');
  }
};

eventHandlers.updateProgress = (p) => status(p.text + (p.percent >= 0 ? ' (' + p.percent + '%)' : ''));

$('checkUpdate').onclick = async () => {
  status('Đang kiểm tra cập nhật…');
  const info = await attempt('Không kiểm tra được cập nhật', () => call('checkUpdate'));
  if (!info) return;
  if (!info.available) { status('Bạn đang dùng phiên bản mới nhất.'); return; }
  status('Có phiên bản ' + info.latestVersion + ' (đang dùng ' + info.currentVersion + ').');
  if (info.hasUrl && confirm('Cập nhật lên ' + info.latestVersion + '?\n' + (info.notes || ''))) {
    const done = await attempt('Cập nhật thất bại', () => call('performUpdate'));
    if (done) status('Đã cập nhật lên ' + done.version + '. Hãy khởi động lại Lightroom Classic.');
  }
};

loadSession();
loadProfiles();
