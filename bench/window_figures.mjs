// What the window's benchmarks share: the median, the figure line the summary reads, and the
// two sides run alternated.

export const median = (values) => {
  const sorted = values.slice().sort((a, b) => a - b);
  const middle = Math.floor(sorted.length / 2);
  return sorted.length % 2 ? sorted[middle] : (sorted[middle - 1] + sorted[middle]) / 2;
};

export function printFigure(measure, program, baseline, { worst = false } = {}) {
  const p = median(program);
  const b = median(baseline);
  const ratio = b > 0 ? p / b : 0;
  console.log(`${measure.padEnd(44)} program ${p.toFixed(3).padStart(10)} ms  baseline ${b.toFixed(3).padStart(10)} ms  ratio ${ratio.toFixed(2).padStart(5)}  n ${program.length}`);
  if (worst) console.log(`${''.padEnd(44)} longest of the runs: program ${Math.max(...program).toFixed(3)} ms, baseline ${Math.max(...baseline).toFixed(3)} ms`);
}

// One unmeasured run of each side, then `count` runs of each, the sides in turn, the order
// turning by one each round so that none always runs first: each side's figures.
export async function inTurn(sides, count) {
  const figures = sides.map(() => []);
  for (const side of sides) await side();
  for (let round = 0; round < count; round += 1) {
    for (let step = 0; step < sides.length; step += 1) {
      const index = (round + step) % sides.length;
      figures[index].push(await sides[index]());
    }
  }
  return figures;
}

// Two sides in turn: each run of one beside a run of the other, which one first alternating.
export const alternate = (first, second, count) => inTurn([first, second], count);
