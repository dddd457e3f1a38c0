// Keeps canvas labels from overlapping: each label tries a few spots around its
// marker and is dropped when every spot is taken. Labels placed first win, so
// callers place the most important ones first.

export class LabelPlacer {
  constructor(width, height) {
    this.width = width;
    this.height = height;
    this.taken = [];
  }

  // Reserves an area that labels must avoid (for example a large symbol).
  block(x, y, w, h) {
    this.taken.push({ x, y, w, h });
  }

  // Returns the top-left corner of a free w×h box next to a marker of radius r at
  // (x, y), or null when there is none.
  place(x, y, r, w, h) {
    const gap = r + 3;
    const spots = [
      [x + gap, y - h / 2], // right
      [x - gap - w, y - h / 2], // left
      [x - w / 2, y - gap - h], // above
      [x - w / 2, y + gap], // below
    ];
    for (const [sx, sy] of spots) {
      if (sx < 0 || sy < 0 || sx + w > this.width || sy + h > this.height) continue;
      if (this.taken.some((t) => sx < t.x + t.w && t.x < sx + w && sy < t.y + t.h && t.y < sy + h)) continue;
      this.taken.push({ x: sx, y: sy, w, h });
      return { x: sx, y: sy };
    }
    return null;
  }
}
