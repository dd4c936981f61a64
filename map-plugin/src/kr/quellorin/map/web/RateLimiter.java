package kr.quellorin.map.web;

import java.net.InetAddress;
import java.util.HashMap;
import java.util.Iterator;
import java.util.Map;

// Requests per client address in fixed one-minute windows.
public final class RateLimiter {
  private static final long WINDOW_MS = 60_000;
  private static final int MAX_ADDRESSES = 4096;

  private final int limit;
  private final Map<InetAddress, long[]> windows = new HashMap<>();  // {window start, count}

  public RateLimiter(int limit) {
    this.limit = limit;
  }

  public synchronized boolean allow(InetAddress address, long now) {
    if (windows.size() >= MAX_ADDRESSES) {
      for (Iterator<long[]> it = windows.values().iterator(); it.hasNext();) {
        if (now - it.next()[0] >= WINDOW_MS) it.remove();
      }
    }
    long[] window = windows.get(address);
    if (window == null || now - window[0] >= WINDOW_MS) {
      if (window == null && windows.size() >= MAX_ADDRESSES) return false;
      windows.put(address, new long[] {now, 1});
      return true;
    }
    window[1]++;
    return window[1] <= limit;
  }
}
