// A canvas of the sky chart that remembers what it was drawn for: a key of the
// scene's parts it shows, compared part by part (by identity). A layer is due when
// the scene's key differs from the one it was drawn for; invalidate() forgets it,
// so that the next draw starts from scratch.

export class Layer {
  constructor(canvas) {
    this.canvas = canvas;
    this.ctx = canvas.getContext('2d');
    this.drawnFor = null;
  }

  // The parts of the scene this layer shows, as an array (subclasses).
  keyOf() {
    return [];
  }

  invalidate() {
    this.drawnFor = null;
  }

  isDue(scene) {
    return !sameKey(this.drawnFor, this.keyOf(scene));
  }

  markDrawn(scene) {
    this.drawnFor = this.keyOf(scene);
  }

  // Clears the whole canvas and leaves the transform at CSS pixels.
  clear(layout) {
    const { ctx } = this;
    ctx.setTransform(1, 0, 0, 1, 0, 0);
    ctx.clearRect(0, 0, this.canvas.width, this.canvas.height);
    ctx.setTransform(layout.dpr, 0, 0, layout.dpr, 0, 0);
  }
}

export function sameKey(a, b) {
  return a !== null && b !== null && a.length === b.length && a.every((part, i) => part === b[i]);
}
