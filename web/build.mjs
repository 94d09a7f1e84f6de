// Builds the page into ../dist (or the folder given with --out): index.html, the script module and
// style sheet with content-hashed names, the two variable fonts, and the fonts' licence texts under
// licenses/. Tests build into a private folder so that concurrent runs never share one.
import * as esbuild from 'esbuild';
import { mkdir, readFile, rm, writeFile, copyFile } from 'node:fs/promises';
import { dirname, join, basename, resolve } from 'node:path';
import { fileURLToPath } from 'node:url';

const web = dirname(fileURLToPath(import.meta.url));
const root = join(web, '..');
const outFlag = process.argv.indexOf('--out');
const dist = outFlag > 0 && process.argv[outFlag + 1] ? resolve(process.argv[outFlag + 1]) : join(root, 'dist');

const licences = [
  ['@fontsource-variable/jetbrains-mono/LICENSE', 'jetbrains-mono.txt'],
  ['@fontsource-variable/space-grotesk/LICENSE', 'space-grotesk.txt'],
];

async function bundle() {
  const result = await esbuild.build({
    entryPoints: { index: join(web, 'src/main.js'), 'index-style': join(web, 'styles.css') },
    bundle: true,
    format: 'esm',
    minify: true,
    target: ['safari16', 'chrome120'],
    outdir: join(dist, 'assets'),
    entryNames: '[name]-[hash]',
    assetNames: '[name]-[hash]',
    loader: { '.woff2': 'file' },
    metafile: true,
    legalComments: 'none',
    logLevel: 'warning',
  });
  const outputs = Object.keys(result.metafile.outputs).map((p) => basename(p));
  const script = outputs.find((n) => n.endsWith('.js'));
  const style = outputs.find((n) => n.endsWith('.css'));
  return { script, style };
}

// esbuild names both entries after their key; the style sheet is published as index-<hash>.css.
async function renameStyle(style) {
  const published = style.replace(/^index-style-/, 'index-');
  if (published !== style) {
    await copyFile(join(dist, 'assets', style), join(dist, 'assets', published));
    await rm(join(dist, 'assets', style));
  }
  return published;
}

async function main() {
  await rm(dist, { recursive: true, force: true });
  await mkdir(join(dist, 'licenses'), { recursive: true });
  const { script, style: raw } = await bundle();
  const style = await renameStyle(raw);
  const template = await readFile(join(web, 'index.html'), 'utf8');
  const page = template
    .replace('%SCRIPT%', `/assets/${script}`)
    .replace('%STYLE%', `/assets/${style}`);
  if (page.includes('%SCRIPT%') || page.includes('%STYLE%')) throw new Error('index.html placeholders left');
  await writeFile(join(dist, 'index.html'), page);
  for (const [from, to] of licences) {
    await copyFile(join(root, 'node_modules', from), join(dist, 'licenses', to));
  }
}

main().catch((err) => {
  console.error(err);
  process.exit(1);
});
