package kr.quellorin.map.web;

import java.io.BufferedInputStream;
import java.io.BufferedOutputStream;
import java.io.Closeable;
import java.io.IOException;
import java.io.OutputStream;
import java.net.InetAddress;
import java.net.InetSocketAddress;
import java.net.Socket;
import java.net.SocketException;
import java.net.StandardSocketOptions;
import java.nio.channels.ClosedSelectorException;
import java.nio.channels.SelectionKey;
import java.nio.channels.Selector;
import java.nio.channels.ServerSocketChannel;
import java.nio.channels.SocketChannel;
import java.util.ArrayDeque;
import java.util.ArrayList;
import java.util.Iterator;
import java.util.List;
import java.util.concurrent.ArrayBlockingQueue;
import java.util.concurrent.RejectedExecutionException;
import java.util.concurrent.ThreadPoolExecutor;
import java.util.concurrent.TimeUnit;
import java.util.concurrent.atomic.AtomicInteger;
import java.util.function.Consumer;

// A small HTTP/1.1 server: one thread that accepts connections and watches them until their first
// byte, and a bounded pool of workers, one request per connection. A request that does not parse
// within the parser's bounds gets 400.
public final class HttpServer {
  public interface Handler {
    Response handle(Request request);
  }

  private static final int WORKERS = 4;
  private static final int QUEUED = 32;
  // A connection gets a worker only once it has sent something: connections that send nothing
  // would otherwise hold every worker for the parser's whole time limit, and the status the
  // program reads would go unanswered. Until then it waits this long at most, among at most
  // MAX_OPEN connections; a new one beyond that closes the one that has waited longest.
  private static final long FIRST_BYTE_NANOS = TimeUnit.SECONDS.toNanos(2);
  private static final int MAX_OPEN = 64;
  public static final String BAD_REQUEST = "잘못된 요청입니다.";

  private final ServerSocketChannel socket;
  private final Selector selector;
  private final Handler handler;
  private final Consumer<String> warn;
  private final ThreadPoolExecutor pool;
  private final Thread acceptor;
  // Connections that have sent nothing yet, oldest first; each key's attachment is its deadline.
  private final ArrayDeque<SelectionKey> silent = new ArrayDeque<>();
  // Every connection accepted and not yet closed: silent, queued for a worker or being served.
  private final AtomicInteger open = new AtomicInteger();
  private final int port;
  private volatile boolean running = true;

  public HttpServer(InetAddress address, int port, Handler handler, Consumer<String> warn) throws IOException {
    this.handler = handler;
    this.warn = warn;
    socket = ServerSocketChannel.open();
    try {
      socket.setOption(StandardSocketOptions.SO_REUSEADDR, true);
      socket.bind(new InetSocketAddress(address, port), 64);
      socket.configureBlocking(false);
      this.port = socket.socket().getLocalPort();
      selector = Selector.open();
      socket.register(selector, SelectionKey.OP_ACCEPT);
    } catch (IOException e) {
      socket.close();
      throw e;
    }
    pool = new ThreadPoolExecutor(WORKERS, WORKERS, 30, TimeUnit.SECONDS, new ArrayBlockingQueue<>(QUEUED), r -> {
      Thread t = new Thread(r, "QuellorinMap-http");
      t.setDaemon(true);
      return t;
    });
    acceptor = new Thread(this::watch, "QuellorinMap-accept");
    acceptor.setDaemon(true);
    acceptor.start();
  }

  public int port() {
    return port;
  }

  public void close() {
    running = false;
    selector.wakeup();
    try {
      acceptor.join(2000);
    } catch (InterruptedException e) {
      Thread.currentThread().interrupt();
    }
    if (acceptor.isAlive()) {
      closeQuietly(selector);
      closeQuietly(socket);
    }
    pool.shutdownNow();
    try {
      pool.awaitTermination(2, TimeUnit.SECONDS);
    } catch (InterruptedException e) {
      Thread.currentThread().interrupt();
    }
  }

  private void watch() {
    try {
      while (running) {
        SelectionKey oldest = silent.peekFirst();
        long wait = oldest == null ? 0 : Math.max(1, TimeUnit.NANOSECONDS.toMillis(deadline(oldest) - System.nanoTime()) + 1);
        selector.select(wait);
        List<SocketChannel> spoke = new ArrayList<>();
        for (Iterator<SelectionKey> it = selector.selectedKeys().iterator(); it.hasNext();) {
          SelectionKey key = it.next();
          it.remove();
          if (!key.isValid()) continue;
          if (key.isAcceptable()) {
            acceptWaiting();
          } else if (key.isReadable()) {
            key.cancel();
            silent.remove(key);
            spoke.add((SocketChannel) key.channel());
          }
        }
        closeTooLongSilent();
        if (spoke.isEmpty()) continue;
        // A channel goes back to blocking mode only once the selector has let go of its key.
        selector.selectNow();
        for (SocketChannel channel : spoke) handOver(channel);
      }
    } catch (IOException | ClosedSelectorException e) {
      if (running) warn.accept("지도 웹 서버 연결을 받지 못했습니다: " + e.getMessage());
    } finally {
      closeChannels();
    }
  }

  private void acceptWaiting() {
    while (running) {
      SocketChannel client;
      try {
        client = socket.accept();
      } catch (IOException e) {
        if (running) warn.accept("지도 웹 서버 연결을 받지 못했습니다: " + e.getMessage());
        return;
      }
      if (client == null) return;
      if (open.get() >= MAX_OPEN && !closeOldestSilent()) {
        closeQuietly(client);  // every connection is being served: the client may try again
        continue;
      }
      try {
        client.configureBlocking(false);
        silent.addLast(client.register(selector, SelectionKey.OP_READ, System.nanoTime() + FIRST_BYTE_NANOS));
        open.incrementAndGet();
      } catch (IOException e) {
        closeQuietly(client);
      }
    }
  }

  private static long deadline(SelectionKey key) {
    return (Long) key.attachment();
  }

  private boolean closeOldestSilent() {
    SelectionKey key = silent.pollFirst();
    if (key == null) return false;
    closeSilent(key);
    return true;
  }

  private void closeTooLongSilent() {
    long now = System.nanoTime();
    while (!silent.isEmpty() && deadline(silent.peekFirst()) - now <= 0) closeSilent(silent.pollFirst());
  }

  private void closeSilent(SelectionKey key) {
    key.cancel();
    closeQuietly(key.channel());
    open.decrementAndGet();
  }

  private void handOver(SocketChannel channel) {
    try {
      channel.configureBlocking(true);
      Socket client = channel.socket();
      pool.execute(() -> serve(client));
    } catch (IOException | RejectedExecutionException e) {
      closeQuietly(channel);  // the pool is full: the client may try again
      open.decrementAndGet();
    }
  }

  // On the accepting thread, which owns the selector. Closing the selector first lets each
  // channel's close take effect at once, the port's too.
  private void closeChannels() {
    List<Closeable> channels = new ArrayList<>();
    if (selector.isOpen()) {
      for (SelectionKey key : selector.keys()) channels.add(key.channel());
    }
    closeQuietly(selector);
    for (Closeable channel : channels) closeQuietly(channel);
    closeQuietly(socket);
  }

  private void serve(Socket client) {
    try (client) {
      BufferedInputStream in = new BufferedInputStream(client.getInputStream());
      OutputStream out = new BufferedOutputStream(client.getOutputStream());
      Response response;
      try {
        response = handler.handle(RequestParser.read(client, in, RequestParser.TIME_LIMIT_MS));
      } catch (RequestParser.BadRequest e) {
        response = Response.error(400, BAD_REQUEST);
      } catch (RuntimeException e) {
        warn.accept("지도 요청을 처리하지 못했습니다: " + e);
        response = Response.error(500, "지도 요청을 처리하지 못했습니다.");
      }
      client.setSoTimeout((int) RequestParser.TIME_LIMIT_MS);
      response.write(out);
      client.shutdownOutput();
    } catch (SocketException e) {
      // the client went away
    } catch (IOException e) {
      // the client went away or was too slow to read the answer
    } finally {
      open.decrementAndGet();
    }
  }

  private static void closeQuietly(Closeable c) {
    try {
      c.close();
    } catch (IOException ignored) {
      // nothing to do
    }
  }
}
