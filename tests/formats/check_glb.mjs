// Reads a GLB file with the Khronos glTF validator and three's GLTFLoader, and prints one JSON
// line: the validator's error and warning counts, and what three loaded.
import { readFileSync } from 'node:fs';
import validator from 'gltf-validator';
import { GLTFLoader } from 'three/examples/jsm/loaders/GLTFLoader.js';

const bytes = new Uint8Array(readFileSync(process.argv[2]));
const report = await validator.validateBytes(bytes);
const loader = new GLTFLoader();
const buffer = bytes.buffer.slice(bytes.byteOffset, bytes.byteOffset + bytes.byteLength);
const gltf = await new Promise((resolve, reject) => loader.parse(buffer, '', resolve, reject));
let meshes = 0;
let triangles = 0;
const materials = new Set();
gltf.scene.traverse((node) => {
  if (!node.isMesh) return;
  meshes += 1;
  triangles += node.geometry.index.count / 3;
  materials.add(node.material.name);
});
const messages = report.issues.messages.map((m) => `${m.code} ${m.pointer ?? ''}`);
console.log(JSON.stringify({
  errors: report.issues.numErrors,
  warnings: report.issues.numWarnings,
  messages,
  meshes,
  triangles,
  materials: [...materials].sort(),
}));
