package kr.quellorin.map.web;

import java.io.BufferedInputStream;
import java.io.BufferedOutputStream;
import java.io.IOException;
import java.io.OutputStream;
import java.net.InetAddress;
import java.net.ServerSocket;
import java.net.Socket;
import java.net.SocketException;
import java.util.concurrent.ArrayBlockingQueue;
import java.util.concurrent.RejectedExecutionException;
import java.util.concurrent.ThreadPoolExecutor;
import java.util.concurrent.TimeUnit;
import java.util.function.Consumer;

// A small HTTP/1.1 server: one accepting thread and a bounded pool of workers, one request per
// connection. A request that does not parse within the parser's bounds gets 400.
public final class HttpServer {
  public interface Handler {
    Response handle(Request request);
  }

  private static final int WORKERS = 4;
  private static final int QUEUED = 32;
  public static final String BAD_REQUEST = "잘못된 요청입니다.";

  private final ServerSocket socket;
  private final Handler handler;
  private final Consumer<String> warn;
  private final ThreadPoolExecutor pool;
  private final Thread acceptor;
  private volatile boolean running = true;

  public HttpServer(InetAddress address, int port, Handler handler, Consumer<String> warn) throws IOException {
    this.handler = handler;
    this.warn = warn;
    socket = new ServerSocket();
    socket.setReuseAddress(true);
    socket.bind(new java.net.InetSocketAddress(address, port), 64);
    pool = new ThreadPoolExecutor(WORKERS, WORKERS, 30, TimeUnit.SECONDS, new ArrayBlockingQueue<>(QUEUED), r -> {
      Thread t = new Thread(r, "QuellorinMap-http");
      t.setDaemon(true);
      return t;
    });
    acceptor = new Thread(this::accept, "QuellorinMap-accept");
    acceptor.setDaemon(true);
    acceptor.start();
  }

  public int port() {
    return socket.getLocalPort();
  }

  public void close() {
    running = false;
    try {
      socket.close();
    } catch (IOException ignored) {
      // closing anyway
    }
    pool.shutdownNow();
    try {
      acceptor.join(2000);
      pool.awaitTermination(2, TimeUnit.SECONDS);
    } catch (InterruptedException e) {
      Thread.currentThread().interrupt();
    }
  }

  private void accept() {
    while (running) {
      Socket client;
      try {
        client = socket.accept();
      } catch (IOException e) {
        if (running) warn.accept("지도 웹 서버 연결을 받지 못했습니다: " + e.getMessage());
        continue;
      }
      try {
        pool.execute(() -> serve(client));
      } catch (RejectedExecutionException e) {
        closeQuietly(client);  // the pool is full: the client may try again
      }
    }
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
    }
  }

  private static void closeQuietly(Socket s) {
    try {
      s.close();
    } catch (IOException ignored) {
      // nothing to do
    }
  }
}
