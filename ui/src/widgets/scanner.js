// The camera code scanner of code fields.
import { state } from '../core/bridge.js';
import { errorText } from '../core/format.js';

const CODE_FORMATS = ['qr_code', 'code_128', 'code_39', 'code_93', 'ean_13', 'ean_8', 'upc_a', 'upc_e'];
const CAMERA_UNAVAILABLE = 'الكاميرا غير متاحة في هذا الجهاز؛ استخدم قارئ QR/الباركود الموصول أو أدخل الرمز يدوياً.';

// A detector of the code formats this device reads and the camera's stream; null when the
// session stopped meanwhile.
async function openCamera(Detector, current) {
  const supported = await Detector.getSupportedFormats();
  if (current.stopped) return null;
  const formats = CODE_FORMATS.filter((format) => supported.includes(format));
  if (formats.length === 0) throw new Error('لا توجد صيغ QR أو باركود مدعومة في هذا الجهاز.');
  const detector = new Detector({ formats });
  const stream = await navigator.mediaDevices.getUserMedia({ audio: false, video: { facingMode: { ideal: 'environment' } } });
  if (current.stopped) {
    stream.getTracks().forEach((track) => track.stop());
    return null;
  }
  return { detector, stream };
}

// Reads the video frame by frame, one detection at a time, until the session stops: `found`
// gets the first code read, `failed` a detection's error.
function detectCodes(current, video, detector, found, failed) {
  let detecting = false;
  const tick = () => {
    if (current.stopped) return;
    current.frame = requestAnimationFrame(tick);
    if (detecting || video.readyState < 2) return;
    detecting = true;
    detector.detect(video).then(
      (results) => {
        detecting = false;
        if (current.stopped) return;
        const code = String(results?.[0]?.rawValue ?? '').trim();
        if (code) found(code);
      },
      (error) => {
        detecting = false;
        if (!current.stopped) failed(error);
      },
    );
  };
  current.frame = requestAnimationFrame(tick);
}

// Opens the camera into `video` for the session `current`: the detector to read it with, or
// null when the session stopped meanwhile.
async function playCamera(Detector, current, video) {
  const opened = await openCamera(Detector, current);
  if (!opened) return null;
  current.stream = opened.stream;
  video.srcObject = opened.stream;
  await video.play();
  return current.stopped ? null : opened.detector;
}

// The camera of one code field: start() opens it in `panel` and reads until a code is found
// (the field gets it, then `onCode`), stop() closes it. One camera runs at a time on the page.
function fieldCamera({ input, panel, video, message, toggle }, onCode) {
  let session = null;

  const stop = () => {
    if (session) {
      session.stopped = true;
      if (session.frame !== null) cancelAnimationFrame(session.frame);
      session.stream?.getTracks().forEach((track) => track.stop());
      session = null;
    }
    if (video) video.srcObject = null;
    panel.hidden = true;
    toggle.setAttribute('aria-expanded', 'false');
    if (state.stopActiveCamera === stop) state.stopActiveCamera = null;
  };

  const showFailure = (text) => {
    stop();
    panel.hidden = false;
    message.textContent = text;
  };

  const found = (code) => {
    input.value = code;
    input.dispatchEvent(new Event('input', { bubbles: true }));
    message.textContent = 'تم التقاط الرمز بنجاح.';
    stop();
    onCode?.(code);
    input.focus();
  };

  const start = async () => {
    state.stopActiveCamera?.();
    state.stopActiveCamera = stop;
    const Detector = window.BarcodeDetector;
    if (!navigator.mediaDevices?.getUserMedia || typeof Detector !== 'function') {
      panel.hidden = false;
      message.textContent = CAMERA_UNAVAILABLE;
      return;
    }
    const current = { stopped: false, stream: null, frame: null };
    session = current;
    panel.hidden = false;
    toggle.setAttribute('aria-expanded', 'true');
    message.textContent = 'جارٍ تشغيل الكاميرا...';
    try {
      const detector = await playCamera(Detector, current, video);
      if (!detector) return;
      message.textContent = 'وجّه الكاميرا إلى QR أو الباركود.';
      detectCodes(current, video, detector, found, (error) => showFailure(`تعذرت قراءة الرمز: ${errorText(error)}`));
    } catch (error) {
      if (current.stopped) return;
      showFailure(`تعذر تشغيل الكاميرا: ${errorText(error)}. يمكنك استخدام قارئ موصول أو الإدخال اليدوي.`);
    }
  };

  return { start, stop, running: () => session !== null };
}

// Gives the code field `input` a camera scanner: `toggle` opens and closes `panel`, which holds the
// camera's `video`, the `message` line and an optional `stopButton`. `onCode` (optional) gets each
// code read by the camera or entered with Enter. Returns the function that stops the camera.
export function attachBarcodeScanner({ input, panel, video, message, toggle, stopButton, onCode }) {
  const camera = fieldCamera({ input, panel, video, message, toggle }, onCode);
  toggle.addEventListener('click', () => {
    if (camera.running()) camera.stop();
    else camera.start();
  });
  stopButton?.addEventListener('click', camera.stop);
  input.addEventListener('keydown', (event) => {
    if (event.key !== 'Enter' || event.isComposing) return;
    event.preventDefault();
    const code = input.value.trim();
    if (code) onCode?.(code);
  });
  return camera.stop;
}
