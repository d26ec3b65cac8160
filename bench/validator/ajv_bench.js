// The ajv side of qm_validator_bench: the same schema, instances and small
// documents, timed the same way. Prints one JSON line of results.
// Usage: node ajv_bench.js <ajv dir> <data dir> <seconds>
'use strict';
const fs = require('fs');
const path = require('path');
const [ajvDir, dataDir, secondsText] = process.argv.slice(2);
const Ajv2020 = require(path.join(ajvDir, 'node_modules', 'ajv', 'dist', '2020')).default;
const seconds = Number(secondsText);

const schema = JSON.parse(fs.readFileSync(path.join(dataDir, 'schema.json'), 'utf8'));
const instances = fs.readFileSync(path.join(dataDir, 'instances.ndjson'), 'utf8')
  .split('\n').filter((l) => l.length > 0).map((l) => JSON.parse(l));
const documents = JSON.parse(fs.readFileSync(path.join(dataDir, 'documents.json'), 'utf8'));
const options = { strict: false, validateFormats: false };

const validate = new Ajv2020(options).compile(schema);
let valid = 0;
for (const x of instances) if (validate(x)) valid++;

// Warm up first, so that V8 has optimised the generated code before timing.
const warmStart = process.hrtime.bigint();
while (Number(process.hrtime.bigint() - warmStart) / 1e9 < 1) for (const x of instances) validate(x);

// The best of five rounds, as on the C++ side: the machine may be busy.
let best = 0;
for (let round = 0; round < 5; round++) {
  let passes = 0;
  const start = process.hrtime.bigint();
  let elapsed = 0;
  while (elapsed < seconds / 5) {
    for (const x of instances) validate(x);
    passes++;
    elapsed = Number(process.hrtime.bigint() - start) / 1e9;
  }
  best = Math.max(best, (passes * instances.length) / elapsed);
}

// Compiling the small documents, a fresh instance each round (ajv caches by schema).
let rounds = 0;
const compileStart = process.hrtime.bigint();
let compileElapsed = 0;
while (compileElapsed < seconds / 2 || rounds < 3) {
  const ajv = new Ajv2020(options);
  for (const d of documents) ajv.compile(d);
  rounds++;
  compileElapsed = Number(process.hrtime.bigint() - compileStart) / 1e9;
}

console.log(JSON.stringify({
  valid,
  instances_per_second: best,
  compile_round_ms: (compileElapsed * 1000) / rounds,
}));
