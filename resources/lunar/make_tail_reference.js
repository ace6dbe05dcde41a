// Writes the reference for the days after python3-lunardate's range: the
// lunar date of every day of the Gregorian year 2100, computed by the npm
// package lunar-javascript (an astronomical computation of its own), one
// line a day:
//   yyyy-mm-dd <lunar year> <lunar month> <lunar day> <1 when leap, else 0>
//
// The result is committed as reference_2100.txt.gz, so that the comparison
// (compare_reference.py) needs no npm. It was made with:
//   mkdir /tmp/lunar-ref && (cd /tmp/lunar-ref && npm install lunar-javascript@1.7.7)
//   NODE_PATH=/tmp/lunar-ref/node_modules node resources/lunar/make_tail_reference.js \
//     | gzip -9n > resources/lunar/reference_2100.txt.gz
'use strict';
const {Solar} = require('lunar-javascript');

const pad = (n, w) => String(n).padStart(w, '0');
const lines = [];
for (let t = Date.UTC(2100, 0, 1); t <= Date.UTC(2100, 11, 31); t += 86400000) {
  const day = new Date(t);
  const y = day.getUTCFullYear();
  const m = day.getUTCMonth() + 1;
  const d = day.getUTCDate();
  const lunar = Solar.fromYmd(y, m, d).getLunar();
  const month = lunar.getMonth();
  lines.push(`${pad(y, 4)}-${pad(m, 2)}-${pad(d, 2)} ${lunar.getYear()} ${Math.abs(month)} ` +
             `${lunar.getDay()} ${month < 0 ? 1 : 0}`);
}
process.stdout.write(lines.join('\n') + '\n');
