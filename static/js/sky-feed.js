// The live connection to the sky server.
//
// On start the feed asks for the latest snapshot once (the server answers 503 until
// it has computed its first sky) and then follows the event stream, which sends the
// current snapshot on connect and every new one after it. The feed reports one of
// three states:
//   waiting  no snapshot has arrived yet;
//   live     the stream is connected and snapshots keep arriving;
//   stale    a snapshot is on screen but the stream is down or silent.
// The browser reconnects a dropped stream by itself; when it gives up (the server
// answered with an error instead of a stream) or the stream goes silent, the feed
// opens a new one, waiting a little longer after each failure.

const SILENT_STALE_MS = 10_000; // the server sends a snapshot every 3 s
const SILENT_REOPEN_MS = 25_000;
const RETRY_MIN_MS = 1_000;
const RETRY_MAX_MS = 30_000;

export class SkyFeed {
  constructor({ snapshotUrl, streamUrl, onSnapshot, onState }) {
    this.snapshotUrl = snapshotUrl;
    this.streamUrl = streamUrl;
    this.onSnapshot = onSnapshot;
    this.onState = onState;
    this.source = null;
    this.hasSnapshot = false;
    this.connectionLost = false; // an error since the last snapshot event
    this.silent = false; // no snapshot for longer than the server's period allows
    this.lastEventMs = 0;
    this.retryMs = RETRY_MIN_MS;
    this.retryTimer = null;
    this.state = '';
    this.detail = '';
    this.events = 0;
  }

  start() {
    this.report();
    this.fetchLatest();
    this.openStream();
    this.watchdog = setInterval(() => this.checkSilence(), 1000);
  }

  async fetchLatest() {
    try {
      const response = await fetch(this.snapshotUrl, { cache: 'no-store' });
      if (response.status === 503) {
        this.detail = 'The server is computing its first sky.';
      } else if (!response.ok) {
        this.detail = `The server answered ${response.status}.`;
      } else {
        const snapshot = await response.json();
        // A stream event may have been quicker; it is at least as new.
        if (!this.hasSnapshot) this.accept(snapshot, 'fetch');
      }
    } catch {
      this.detail = 'The sky server cannot be reached.';
    }
    this.report();
  }

  openStream() {
    clearTimeout(this.retryTimer);
    this.retryTimer = null;
    if (this.source) this.source.close();
    const source = new EventSource(this.streamUrl);
    this.source = source;
    this.openedMs = performance.now();
    source.addEventListener('sky', (event) => {
      if (source !== this.source) return;
      let snapshot;
      try {
        snapshot = JSON.parse(event.data);
      } catch {
        return; // not a snapshot (the server's "err" event): wait for the next
      }
      this.connectionLost = false;
      this.retryMs = RETRY_MIN_MS;
      this.events += 1;
      this.accept(snapshot, 'stream');
    });
    source.addEventListener('open', () => {
      if (source !== this.source) return;
      this.retryMs = RETRY_MIN_MS;
    });
    source.addEventListener('error', () => {
      if (source !== this.source) return;
      this.connectionLost = true;
      if (!this.hasSnapshot) this.detail = 'Waiting for the sky server…';
      if (source.readyState === EventSource.CLOSED) this.scheduleReopen();
      this.report();
    });
  }

  scheduleReopen() {
    if (this.retryTimer) return;
    const delay = this.retryMs;
    this.retryMs = Math.min(RETRY_MAX_MS, this.retryMs * 2);
    this.retryTimer = setTimeout(() => this.openStream(), delay);
  }

  checkSilence() {
    const now = performance.now();
    const since = now - Math.max(this.lastEventMs, this.openedMs);
    const silent = this.hasSnapshot && now - this.lastEventMs > SILENT_STALE_MS;
    if (silent !== this.silent) {
      this.silent = silent;
      this.report();
    }
    // A connection that stays open but brings nothing (a half-open socket) is
    // replaced. Before the first snapshot the server legitimately sends only
    // keep-alives, so silence then means nothing.
    if (this.hasSnapshot && since > SILENT_REOPEN_MS && !this.retryTimer) this.openStream();
  }

  accept(snapshot, origin) {
    this.hasSnapshot = true;
    this.lastEventMs = performance.now();
    this.silent = false;
    this.detail = '';
    this.onSnapshot(snapshot, origin);
    this.report();
  }

  report() {
    const state = !this.hasSnapshot ? 'waiting' : this.connectionLost || this.silent ? 'stale' : 'live';
    const key = `${state}|${this.detail}`;
    if (key === this.stateKey) return;
    this.stateKey = key;
    this.state = state;
    this.onState(state, this.detail);
  }
}
