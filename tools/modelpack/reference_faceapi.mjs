// Runs face-api's own face descriptor network (the package's bundled TensorFlow.js, CPU backend)
// on one face, so the pack builder can compare our ONNX graph of it with the original.
// Usage: node reference_faceapi.mjs <job.json>
//   job: { "bundle": the package's dist/face-api.esm.js, "manifest": its weights manifest,
//          "input": { "shape": [1, 150, 150, 3], "file": raw float32 RGB 0..255 }, "outDir": folder }
// Writes <outDir>/0.bin (float32) and <outDir>/result.json, as reference.mjs does.
import fs from 'node:fs';
import path from 'node:path';

const job = JSON.parse(fs.readFileSync(process.argv[2], 'utf8'));
// The bundle's own Node platform needs require('util'), which its browser build leaves out; run
// it on its browser platform instead (no DOM is touched for a tensor input).
globalThis.window = globalThis;
globalThis.document = {};
const faceapi = await import(job.bundle);
const tf = faceapi.tf;
await tf.setBackend('cpu');
await tf.ready();

const manifest = JSON.parse(fs.readFileSync(job.manifest, 'utf8'));
const folder = path.dirname(job.manifest);
const specs = [];
const shards = [];
for (const group of manifest) {
  specs.push(...group.weights);
  for (const p of group.paths) shards.push(fs.readFileSync(path.join(folder, p)));
}
const joined = Buffer.concat(shards);
const weightData = joined.buffer.slice(joined.byteOffset, joined.byteOffset + joined.byteLength);
const net = faceapi.nets.faceRecognitionNet;
net.loadFromWeightMap(tf.io.decodeWeights(weightData, specs));

const raw = fs.readFileSync(job.input.file);
const values = new Float32Array(raw.buffer, raw.byteOffset, raw.byteLength / 4);
const input = tf.tensor(values, job.input.shape, 'float32');

const started = process.hrtime.bigint();
const descriptor = await net.computeFaceDescriptor(input);
const elapsedMs = Number(process.hrtime.bigint() - started) / 1e6;

fs.mkdirSync(job.outDir, { recursive: true });
const data = Float32Array.from(descriptor);
fs.writeFileSync(path.join(job.outDir, '0.bin'), Buffer.from(data.buffer));
fs.writeFileSync(path.join(job.outDir, 'result.json'),
  JSON.stringify({ elapsedMs, outputs: [{ name: 'descriptor', shape: [1, data.length] }] }));
