// Checks a TAP stream with Debian's tap-parser in strict mode (anything
// that is not TAP is a failure of its own): TAP version 14, a plan of N
// tests, and for each not ok a YAML block with the reason and its type.
//   node check_tap.js FILE N PASSED
// Prints each problem and exits 1 when there is one.
'use strict';
const fs = require('fs');
const Parser = require('tap-parser');

const [file, planned, passing] = process.argv.slice(2);
const text = fs.readFileSync(file, 'utf8');
const problems = [];
if (!text.startsWith('TAP version 14\n')) problems.push('the first line is not "TAP version 14"');
const parser = new Parser({ strict: true });
parser.on('complete', (result) => {
  for (const failure of result.failures) {
    if (failure.tapError) problems.push(failure.tapError + ': ' + JSON.stringify(failure.data));
    else if (!failure.diag || !failure.diag.reason || !failure.diag.type) {
      problems.push('not ok ' + failure.id + ' has no reason and type in its YAML block');
    }
  }
  if (result.plan.end !== Number(planned) || result.count !== Number(planned)) {
    problems.push('plan 1..' + result.plan.end + ' and ' + result.count + ' tests, expected ' + planned);
  }
  if (result.pass !== Number(passing)) problems.push(result.pass + ' passed, expected ' + passing);
  for (const problem of problems) console.log('check_tap: ' + problem);
  process.exitCode = problems.length ? 1 : 0;
});
parser.end(text);
