// A page that repaints translucent pixels on every frame, beside twins that are painted once: the
// text of #live swaps between "14" and "7", and #chart is drawn again the same way, as a chart
// of the monitor view is. Every 100 frames the console reports "ORVEL-PAINT <frames so far>".
const live = document.getElementById('live');
const chart = document.getElementById('chart');
const TEXTS = ['14', '7'];

function draw(canvas) {
  const g = canvas.getContext('2d');
  g.clearRect(0, 0, canvas.width, canvas.height);
  g.fillStyle = '#3b2a5c80';
  g.fillRect(0, 0, canvas.width, canvas.height);
  g.strokeStyle = '#a78bfa';
  g.lineWidth = 2;
  g.beginPath();
  g.moveTo(4, 40);
  g.lineTo(48, 12);
  g.lineTo(92, 30);
  g.stroke();
}

let frames = 0;
function next() {
  frames += 1;
  live.textContent = TEXTS[frames % 2];
  draw(chart);
  if (frames % 100 === 0) console.log(`ORVEL-PAINT ${frames}`);
  requestAnimationFrame(next);
}

draw(document.getElementById('chart-once'));
requestAnimationFrame(next);
