// The yardstick of the recognition bench: the same PP-OCRv4 models (the original exports, as the
// npm package has them) on ONNX Runtime, with the pipeline of core/ocr in its plain form: dark
// images inverted, detection at up to 1280 px, DB boxes (threshold 0.3, box score 0.6, unclip
// 1.6), each box cut out, inverted when dark, scaled to 48 px high and padded to a multiple of 32,
// greedy CTC decoding with the model's own space class, lines below a mean score of 0.5 dropped.
//
//   node ort_eval.js MODEL_DIR DATA_DIR THREADS OUT.json
//
// DATA_DIR holds truth.json and, per image, FILE.rgb: its pixels as 8-bit RGB (bench/ocr/run
// writes them). OUT.json gets per file the lines (text and pixel box) and the milliseconds from
// pixels to lines, after one untimed run that loads the models; ocr_eval --lines scores it.
// The time scored is ONNX Runtime's own (its runs of the two nets); pipelineMs has the whole.
'use strict';
const fs = require('fs');
const path = require('path');
const ort = require('onnxruntime-node');

const [modelDir, dataDir, threadsArg, outPath] = process.argv.slice(2);
const threads = Number(threadsArg);
let inferenceMs = 0; // time inside ONNX Runtime's run, summed over an image

async function run(session, feeds) {
    const started = process.hrtime.bigint();
    const out = await session.run(feeds);
    inferenceMs += Number(process.hrtime.bigint() - started) / 1e6;
    return out;
}

function isDark(grey, w, h) {
    const histogram = new Array(256).fill(0);
    const sy = Math.max(1, Math.floor(h / 200));
    const sx = Math.max(1, Math.floor(w / 200));
    let n = 0;
    for (let y = 0; y < h; y += sy) {
        for (let x = 0; x < w; x += sx) {
            ++histogram[grey[y * w + x]];
            ++n;
        }
    }
    let seen = 0;
    for (let v = 0; v < 256; ++v) {
        seen += histogram[v];
        if (seen * 2 >= n) {
            return v < 110;
        }
    }
    return false;
}

// Bilinear sample of channel c of an RGB image at (x, y), edges repeated.
function sample(img, w, h, x, y, c) {
    x = Math.min(Math.max(x, 0), w - 1);
    y = Math.min(Math.max(y, 0), h - 1);
    const x0 = Math.floor(x), y0 = Math.floor(y);
    const x1 = Math.min(x0 + 1, w - 1), y1 = Math.min(y0 + 1, h - 1);
    const fx = x - x0, fy = y - y0;
    const a = img[(y0 * w + x0) * 3 + c], b = img[(y0 * w + x1) * 3 + c];
    const d = img[(y1 * w + x0) * 3 + c], e = img[(y1 * w + x1) * 3 + c];
    return (a * (1 - fx) + b * fx) * (1 - fy) + (d * (1 - fx) + e * fx) * fy;
}

async function detect(det, rgb, w, h) {
    const ratio = Math.min(1, 1280 / Math.max(w, h));
    const rh = Math.max(32, Math.round((h * ratio) / 32) * 32);
    const rw = Math.max(32, Math.round((w * ratio) / 32) * 32);
    const data = new Float32Array(3 * rh * rw);
    const mean = [0.485, 0.456, 0.406];
    const stdev = [0.229, 0.224, 0.225];
    const sx = w / rw, sy = h / rh;
    for (let y = 0; y < rh; ++y) {
        for (let x = 0; x < rw; ++x) {
            for (let c = 0; c < 3; ++c) {
                // Channel c of the BGR input the model was trained on is RGB channel 2 - c.
                const v = sample(rgb, w, h, (x + 0.5) * sx - 0.5, (y + 0.5) * sy - 0.5, 2 - c);
                data[c * rh * rw + y * rw + x] = (v / 255 - mean[c]) / stdev[c];
            }
        }
    }
    const out = await run(det, {x: new ort.Tensor('float32', data, [1, 3, rh, rw])});
    const prob = out[det.outputNames[0]].data;
    // Connected regions above the threshold; each one's bounding box, grown back by the unclip.
    const label = new Int32Array(rh * rw).fill(-1);
    const boxes = [];
    const stack = [];
    for (let start = 0; start < rh * rw; ++start) {
        if (prob[start] <= 0.3 || label[start] >= 0) {
            continue;
        }
        let x0 = rw, y0 = rh, x1 = -1, y1 = -1, sum = 0, count = 0;
        stack.push(start);
        label[start] = start;
        while (stack.length) {
            const p = stack.pop();
            const py = Math.floor(p / rw), px = p % rw;
            x0 = Math.min(x0, px); x1 = Math.max(x1, px);
            y0 = Math.min(y0, py); y1 = Math.max(y1, py);
            sum += prob[p];
            ++count;
            const next = [px > 0 ? p - 1 : -1, px + 1 < rw ? p + 1 : -1, py > 0 ? p - rw : -1, py + 1 < rh ? p + rw : -1];
            for (const q of next) {
                if (q >= 0 && label[q] < 0 && prob[q] > 0.3) {
                    label[q] = start;
                    stack.push(q);
                }
            }
        }
        const bw = x1 - x0 + 1, bh = y1 - y0 + 1;
        if (Math.min(bw, bh) < 3 || sum / count < 0.6) {
            continue;
        }
        const d = (bw * bh * 1.6) / (2 * (bw + bh));
        const bx0 = Math.max(0, (x0 - d) * sx), by0 = Math.max(0, (y0 - d) * sy);
        const bx1 = Math.min(w - 1, (x1 + 1 + d) * sx), by1 = Math.min(h - 1, (y1 + 1 + d) * sy);
        if (Math.min(bx1 - bx0, by1 - by0) >= 5) {
            boxes.push([bx0, by0, bx1 - bx0, by1 - by0]);
        }
    }
    return boxes;
}

async function recognize(rec, keys, rgb, w, h, box, dark) {
    const [bx, by, bw, bh] = box;
    const width = Math.min(3200, Math.max(8, Math.ceil((48 * bw) / bh)));
    const padded = Math.min(3200, Math.ceil(width / 32) * 32);
    const data = new Float32Array(3 * 48 * padded);
    for (let y = 0; y < 48; ++y) {
        for (let x = 0; x < width; ++x) {
            const sx = bx + ((x + 0.5) * bw) / width - 0.5;
            const sy = by + ((y + 0.5) * bh) / 48 - 0.5;
            for (let c = 0; c < 3; ++c) {
                let v = sample(rgb, w, h, sx, sy, 2 - c);
                if (dark) {
                    v = 255 - v;
                }
                data[c * 48 * padded + y * padded + x] = v / 127.5 - 1;
            }
        }
    }
    const out = await run(rec, {x: new ort.Tensor('float32', data, [1, 3, 48, padded])});
    const t = out[rec.outputNames[0]];
    const [, steps, classes] = t.dims;
    let text = '';
    let previous = 0, total = 0, counted = 0;
    for (let s = 0; s < steps; ++s) {
        let best = 0;
        for (let k = 1; k < classes; ++k) {
            if (t.data[s * classes + k] > t.data[s * classes + best]) {
                best = k;
            }
        }
        if (best !== 0 && best !== previous && best < keys.length) {
            text += keys[best];
            total += t.data[s * classes + best];
            ++counted;
        }
        previous = best;
    }
    return {text: text.trim(), score: counted ? total / counted : 0};
}

async function recognizeImage(det, rec, keys, rgb, w, h) {
    const grey = new Uint8Array(w * h);
    for (let i = 0; i < w * h; ++i) {
        grey[i] = Math.round(0.299 * rgb[i * 3] + 0.587 * rgb[i * 3 + 1] + 0.114 * rgb[i * 3 + 2]);
    }
    let input = rgb;
    if (isDark(grey, w, h)) {
        input = new Uint8Array(rgb.length);
        for (let i = 0; i < rgb.length; ++i) {
            input[i] = 255 - rgb[i];
        }
    }
    const lines = [];
    for (const box of await detect(det, input, w, h)) {
        const [bx, by, bw, bh] = box.map(Math.round);
        const cropGrey = new Uint8Array(bw * bh);
        for (let y = 0; y < bh; ++y) {
            for (let x = 0; x < bw; ++x) {
                cropGrey[y * bw + x] = grey[Math.min(h - 1, by + y) * w + Math.min(w - 1, bx + x)];
            }
        }
        const r = await recognize(rec, keys, rgb, w, h, box, isDark(cropGrey, bw, bh));
        if (r.text && r.score >= 0.5) {
            lines.push({text: r.text, x: box[0], y: box[1], w: box[2], h: box[3]});
        }
    }
    return lines;
}

async function main() {
    const options = {intraOpNumThreads: threads, interOpNumThreads: 1, executionMode: 'sequential'};
    const det = await ort.InferenceSession.create(path.join(modelDir, 'ch_PP-OCRv4_det_infer.onnx'), options);
    const rec = await ort.InferenceSession.create(path.join(modelDir, 'ch_PP-OCRv4_rec_infer.onnx'), options);
    const keys = [''].concat(fs.readFileSync(path.join(modelDir, 'ppocr_keys_v1.txt'), 'utf8').split('\n')
                                 .filter((k, i, all) => i < all.length - 1 || k !== '')
                                 .map((k) => k.replace(/\r$/, '')));
    keys.push(' ');
    const truth = JSON.parse(fs.readFileSync(path.join(dataDir, 'truth.json'), 'utf8'));
    const result = {};
    let warm = false;
    for (const shot of truth) {
        const rgb = fs.readFileSync(path.join(dataDir, shot.file + '.rgb'));
        if (!warm) {
            await recognizeImage(det, rec, keys, rgb, shot.width, shot.height);
            warm = true;
        }
        inferenceMs = 0;
        const started = process.hrtime.bigint();
        const lines = await recognizeImage(det, rec, keys, rgb, shot.width, shot.height);
        const ms = Number(process.hrtime.bigint() - started) / 1e6;
        // The times: the whole pipeline here, and ONNX Runtime's part of it alone (the fair
        // yardstick: the plain loops around it are slower in JavaScript than in OpenCV).
        result[shot.file] = {lines, ms: inferenceMs, pipelineMs: ms};
    }
    fs.writeFileSync(outPath, JSON.stringify(result));
}

main().catch((e) => {
    console.error(e);
    process.exit(1);
});
