// The three views (original, hardware decode, difference) drawn with
// nearest-neighbour pixels, zoomed and panned together: one zoom and
// offset for all, in screen pixels of level 0's picture. Side by side, or
// one pane showing one view at a time (flipped by key or slider).
export const VIEW_NAMES = ['original', 'decoded', 'difference'];

const MIN_ZOOM = 1 / 64;
const MAX_ZOOM = 256;

// A picture of the worker ({ width, height, rgba }) as a canvas to draw from.
function canvasOf(picture) {
  const canvas = document.createElement('canvas');
  canvas.width = picture.width;
  canvas.height = picture.height;
  const pixels = new Uint8ClampedArray(picture.rgba.buffer, picture.rgba.byteOffset, picture.rgba.byteLength);
  canvas.getContext('2d').putImageData(new ImageData(pixels, picture.width, picture.height), 0, 0);
  return canvas;
}

export class Views {
  constructor(container) {
    this.panes = new Map([...container.querySelectorAll('.pane')].map((pane) => [pane.dataset.view, pane]));
    this.sources = new Map();  // view -> { canvas, scale }
    this.width = 0;  // of level 0, which the zoom measures
    this.height = 0;
    this.zoom = 1;
    this.offsetX = 0;
    this.offsetY = 0;
    this.fitted = true;  // follows the panes' size until zoomed or panned
    this.mode = 'side';
    this.shown = 0;  // the view of the flip mode
    this.onChange = () => {};
    for (const pane of this.panes.values()) this.listen(pane.querySelector('canvas'));
    new ResizeObserver(() => this.render()).observe(container);
  }

  // Sets (or with null clears) a view's picture; `scale` draws a mip level
  // over level 0's area.
  set(view, picture, scale = 1) {
    if (picture) this.sources.set(view, { canvas: canvasOf(picture), scale });
    else this.sources.delete(view);
    this.render();
  }

  // A new level 0 size: fitted again.
  reset(width, height) {
    this.width = width;
    this.height = height;
    this.sources.clear();
    this.fit();
  }

  setMode(mode) {
    this.mode = mode;
    this.render();
  }

  show(index) {
    this.shown = (index + VIEW_NAMES.length) % VIEW_NAMES.length;
    this.render();
  }

  // Flips between the original and the hardware decode.
  flip() {
    this.show(this.shown === 1 ? 0 : 1);
  }

  fit() {
    this.fitted = true;
    this.render();
  }

  // Zooms by `factor` about the point (x, y) of a pane (its centre when not given).
  zoomBy(factor, x, y) {
    const canvas = this.visibleCanvas();
    if (!canvas || !this.width) return;
    this.settle(canvas);
    const cx = x ?? canvas.clientWidth / 2;
    const cy = y ?? canvas.clientHeight / 2;
    const zoom = Math.min(MAX_ZOOM, Math.max(MIN_ZOOM, this.zoom * factor));
    this.offsetX = cx - (cx - this.offsetX) * (zoom / this.zoom);
    this.offsetY = cy - (cy - this.offsetY) * (zoom / this.zoom);
    this.zoom = zoom;
    this.fitted = false;
    this.render();
  }

  zoomText() {
    if (this.fitted) return `fit (${formatZoom(this.zoom)})`;
    return formatZoom(this.zoom);
  }

  visibleCanvas() {
    for (const pane of this.panes.values()) {
      if (!pane.hidden) return pane.querySelector('canvas');
    }
    return null;
  }

  // The fitted zoom and offset for the panes' present size: whole pixels
  // when the picture is smaller than the pane, centred.
  settle(canvas) {
    if (!this.fitted || !this.width) return;
    const fit = Math.min(canvas.clientWidth / this.width, canvas.clientHeight / this.height);
    this.zoom = fit >= 1 ? Math.floor(fit) : fit;
    this.offsetX = (canvas.clientWidth - this.width * this.zoom) / 2;
    this.offsetY = (canvas.clientHeight - this.height * this.zoom) / 2;
  }

  render() {
    VIEW_NAMES.forEach((view, index) => {
      const pane = this.panes.get(view);
      pane.hidden = this.mode === 'flip' ? index !== this.shown : false;
    });
    const visible = this.visibleCanvas();
    if (visible) this.settle(visible);
    for (const [view, pane] of this.panes) {
      if (pane.hidden) continue;
      const canvas = pane.querySelector('canvas');
      const ratio = window.devicePixelRatio || 1;
      const width = Math.max(1, Math.round(canvas.clientWidth * ratio));
      const height = Math.max(1, Math.round(canvas.clientHeight * ratio));
      if (canvas.width !== width || canvas.height !== height) {
        canvas.width = width;
        canvas.height = height;
      }
      const context = canvas.getContext('2d');
      context.setTransform(1, 0, 0, 1, 0, 0);
      context.clearRect(0, 0, width, height);
      const source = this.sources.get(view);
      if (!source) continue;
      const zoom = this.zoom * source.scale * ratio;
      context.imageSmoothingEnabled = false;
      context.setTransform(zoom, 0, 0, zoom, this.offsetX * ratio, this.offsetY * ratio);
      context.drawImage(source.canvas, 0, 0);
    }
    this.onChange();
  }

  // Wheel zoom and drag pan on a pane's canvas move every view.
  listen(canvas) {
    canvas.addEventListener('wheel', (event) => {
      event.preventDefault();
      const box = canvas.getBoundingClientRect();
      this.zoomBy(event.deltaY < 0 ? 1.25 : 0.8, event.clientX - box.left, event.clientY - box.top);
    }, { passive: false });
    let dragging = null;
    canvas.addEventListener('pointerdown', (event) => {
      this.settle(canvas);
      dragging = { x: event.clientX, y: event.clientY };
      canvas.setPointerCapture(event.pointerId);
    });
    canvas.addEventListener('pointermove', (event) => {
      if (!dragging) return;
      this.offsetX += event.clientX - dragging.x;
      this.offsetY += event.clientY - dragging.y;
      dragging = { x: event.clientX, y: event.clientY };
      this.fitted = false;
      this.render();
    });
    const stop = () => { dragging = null; };
    canvas.addEventListener('pointerup', stop);
    canvas.addEventListener('pointercancel', stop);
  }
}

function formatZoom(zoom) {
  return zoom >= 1 ? `${Number(zoom.toFixed(2))}×` : `1/${Number((1 / zoom).toFixed(2))}×`;
}
