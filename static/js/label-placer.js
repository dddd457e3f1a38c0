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
  // (x, y), or null when there is none. With `persist`, for the few names that must
  // be shown (the Sun, Moon and planets), the corners around the marker and then
  // spots twice as far out are tried as well.
  place(x, y, r, w, h, persist = false) {
    const gap = r + 3;
    const spots = [
      [x + gap, y - h / 2], // right
      [x - gap - w, y - h / 2], // left
      [x - w / 2, y - gap - h], // above
      [x - w / 2, y + gap], // below
    ];
    if (persist) {
      for (const g of [gap, 2 * gap + h]) {
        spots.push([x + g, y - g - h], [x - g - w, y - g - h], [x + g, y + g], [x - g - w, y + g]);
      }
      spots.push([x + 2 * gap + h, y - h / 2], [x - 2 * gap - h - w, y - h / 2], [x - w / 2, y - 2 * gap - 2 * h], [x - w / 2, y + 2 * gap + h]);
    }
    for (const [sx, sy] of spots) {
      if (sx < 0 || sy < 0 || sx + w > this.width || sy + h > this.height) continue;
      if (this.taken.some((t) => sx < t.x + t.w && t.x < sx + w && sy < t.y + t.h && t.y < sy + h)) continue;
      this.taken.push({ x: sx, y: sy, w, h });
      return { x: sx, y: sy };
    }
    return null;
  }
}
