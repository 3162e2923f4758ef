// The page's side of the worker (worker.js): requests as promises, and
// cancel, which ends the worker and starts a fresh one (its picture is
// opened again by the page before the next request).
export class CodecClient {
  constructor() {
    this.pending = new Map();
    this.nextId = 1;
    this.start();
  }

  start() {
    this.worker = new Worker(new URL('./worker.js', import.meta.url), { type: 'module' });
    this.worker.onmessage = ({ data }) => this.answer(data);
    // A worker that cannot load its module (a browser without WebAssembly
    // SIMD, say) fails what it was asked and everything asked after.
    this.worker.onerror = (event) => {
      event.preventDefault();
      this.failure = `the page's worker stopped: ${event.message || 'it could not be loaded'}`;
      this.failAll(this.failure);
    };
    this.failure = null;
    this.fresh = true;  // holds no picture yet
  }

  answer(data) {
    if (data.ready) return;
    const request = this.pending.get(data.id);
    if (!request) return;
    if (data.progress !== undefined) {
      request.onProgress?.(data.progress);
      return;
    }
    this.pending.delete(data.id);
    if (data.error !== undefined) {
      if (data.broken) this.restart();
      request.reject(new Error(data.error));
    } else {
      request.resolve(data.result);
    }
  }

  failAll(message) {
    for (const request of this.pending.values()) request.reject(new Error(message));
    this.pending.clear();
  }

  // onProgress(fraction) hears the fraction done, where the worker tells it.
  request(op, args = {}, { transfer = [], onProgress } = {}) {
    const id = this.nextId++;
    this.fresh = false;
    return new Promise((resolve, reject) => {
      if (this.failure) {
        reject(new Error(this.failure));
        return;
      }
      this.pending.set(id, { resolve, reject, onProgress });
      this.worker.postMessage({ id, op, ...args }, transfer);
    });
  }

  // Ends whatever the worker is doing; its requests fail as cancelled.
  restart() {
    this.worker.terminate();
    const cancelled = [...this.pending.values()];
    this.pending.clear();
    for (const request of cancelled) {
      const error = new Error('cancelled');
      error.cancelled = true;
      request.reject(error);
    }
    this.start();
  }
}
