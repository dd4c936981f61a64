package kr.quellorin.map;

import java.io.IOException;
import java.io.InputStream;
import java.net.InetAddress;
import java.net.URL;
import java.net.URLConnection;
import java.nio.file.Path;
import java.util.ArrayList;
import java.util.List;
import java.util.UUID;
import java.util.concurrent.ConcurrentLinkedQueue;
import java.util.concurrent.Executors;
import java.util.concurrent.ScheduledExecutorService;
import java.util.concurrent.TimeUnit;
import kr.quellorin.map.cache.ChunkQueue;
import kr.quellorin.map.cache.MapCache;
import kr.quellorin.map.cache.WorldCache;
import kr.quellorin.map.state.StateSnapshot;
import kr.quellorin.map.web.HttpServer;
import kr.quellorin.map.web.MapApi;
import org.bukkit.Chunk;
import org.bukkit.ChunkSnapshot;
import org.bukkit.Location;
import org.bukkit.World;
import org.bukkit.entity.Player;
import org.bukkit.event.EventHandler;
import org.bukkit.event.Listener;
import org.bukkit.event.player.PlayerJoinEvent;
import org.bukkit.event.player.PlayerQuitEvent;
import org.bukkit.event.world.ChunkLoadEvent;
import org.bukkit.plugin.java.JavaPlugin;

// The plugin: samples loaded chunks into the map cache and serves the map and the status API.
// The server's API is used on the main thread only (the tick task and event handlers); the HTTP
// threads read the last snapshot and the caches, and hand cache work back to the main thread.
public final class QuellorinMapPlugin extends JavaPlugin implements Listener {
  public static final String VERSION = "2.1.0";
  static final String FOLIA_LINE = "QuellorinMap 2.1.0은 Folia에서 아직 실제 검증되지 않아 안전을 위해 비활성화합니다.";
  private static final String FOLIA_MARKER = "io.papermc.paper.threadedregions.RegionizedServer";
  private static final int SNAPSHOT_TICKS = 20;

  private Settings settings;
  private MapCache cache;
  private ChunkQueue queue;
  private HttpServer http;
  private ScheduledExecutorService saver;
  private volatile StateSnapshot snapshot = StateSnapshot.empty();
  private final ConcurrentLinkedQueue<Runnable> mainThreadWork = new ConcurrentLinkedQueue<>();
  private long ticks;
  private boolean snapshotDue = true;
  private boolean active;

  @Override
  public void onEnable() {
    if (isFolia()) {
      getLogger().warning(FOLIA_LINE);
      getServer().getPluginManager().disablePlugin(this);
      return;
    }
    Path folder = getDataFolder().toPath();
    try {
      settings = Settings.load(folder, resource("config.yml"), getLogger()::info, getLogger()::warning);
    } catch (IOException e) {
      getLogger().severe("config.yml을 읽거나 만들지 못했습니다: " + e.getMessage());
      getServer().getPluginManager().disablePlugin(this);
      return;
    }
    active = true;
    cache = new MapCache(folder.resolve("cache"), settings.sampleStepBlocks);
    queue = new ChunkQueue(settings.maxPendingChunks);
    for (World world : getServer().getWorlds()) {
      cache.world(world.getUID());
      for (Chunk chunk : world.getLoadedChunks()) queue.offer(world.getUID(), chunk.getX(), chunk.getZ());
    }
    getServer().getPluginManager().registerEvents(this, this);
    getServer().getScheduler().runTaskTimer(this, this::tick, 1L, 1L);
    saver = Executors.newSingleThreadScheduledExecutor(r -> {
      Thread t = new Thread(r, "QuellorinMap-cache");
      t.setDaemon(true);
      return t;
    });
    saver.scheduleWithFixedDelay(this::saveCache, settings.cacheSaveIntervalSeconds, settings.cacheSaveIntervalSeconds,
        TimeUnit.SECONDS);
    refreshSnapshot();
    if (settings.webEnabled) startWeb();
  }

  @Override
  public void onDisable() {
    if (!active) return;
    active = false;
    getServer().getScheduler().cancelTasks(this);
    if (http != null) http.close();
    http = null;
    if (saver != null) {
      saver.shutdown();
      try {
        saver.awaitTermination(5, TimeUnit.SECONDS);
      } catch (InterruptedException e) {
        Thread.currentThread().interrupt();
      }
    }
    saveCache();
  }

  @EventHandler
  public void onJoin(PlayerJoinEvent event) {
    snapshotDue = true;
  }

  // The quitting player is still listed while the event runs: the next tick takes the snapshot.
  @EventHandler
  public void onQuit(PlayerQuitEvent event) {
    snapshotDue = true;
  }

  @EventHandler
  public void onChunkLoad(ChunkLoadEvent event) {
    Chunk chunk = event.getChunk();
    queue.offer(chunk.getWorld().getUID(), chunk.getX(), chunk.getZ());
  }

  private void tick() {
    for (Runnable work; (work = mainThreadWork.poll()) != null;) work.run();
    for (int i = 0; i < settings.chunksPerTick; i++) {
      ChunkQueue.Key key = queue.poll();
      if (key == null) break;
      sample(key);
    }
    if (snapshotDue || ++ticks % SNAPSHOT_TICKS == 0) refreshSnapshot();
  }

  private void sample(ChunkQueue.Key key) {
    World world = getServer().getWorld(key.world());
    if (world == null || !world.isChunkLoaded(key.x(), key.z())) return;
    ChunkSnapshot chunk = world.getChunkAt(key.x(), key.z()).getChunkSnapshot();
    WorldCache target = cache.world(key.world());
    int step = target.step;
    int side = target.side();
    int[] samples = new int[side * side];
    int[] heights = new int[side * side];
    for (int row = 0; row < side; row++) {
      for (int col = 0; col < side; col++) {
        int x = col * step;
        int z = row * step;
        int y = chunk.getHighestBlockYAt(x, z);
        String material = chunk.getBlockType(x, y, z).name();
        // Some versions answer the first free block above the surface.
        if (Palette.isAir(material)) material = chunk.getBlockType(x, --y, z).name();
        heights[row * side + col] = y;
        if (Palette.isAir(material)) continue;
        int north = row > 0 ? heights[(row - 1) * side + col] : y;
        samples[row * side + col] = 0x01000000 | Palette.shade(Palette.colour(material), y - north);
      }
    }
    target.put(key.x(), key.z(), samples, System.currentTimeMillis());
  }

  private void refreshSnapshot() {
    snapshotDue = false;
    List<StateSnapshot.PlayerState> players = new ArrayList<>();
    for (Player p : getServer().getOnlinePlayers()) {
      Location at = p.getLocation();
      World world = at.getWorld();
      players.add(new StateSnapshot.PlayerState(p.getName(), p.getUniqueId().toString(),
          world == null ? null : world.getName(), world == null ? null : world.getUID().toString(),
          at.getBlockX(), at.getBlockY(), at.getBlockZ()));
    }
    List<StateSnapshot.WorldState> worlds = new ArrayList<>();
    for (World w : getServer().getWorlds()) {
      Location spawn = w.getSpawnLocation();
      worlds.add(new StateSnapshot.WorldState(w.getName(), w.getUID().toString(), w.getEnvironment().name(),
          spawn.getBlockX(), spawn.getBlockZ(), cache.world(w.getUID())));
    }
    snapshot = new StateSnapshot(getServer().getName(), getServer().getMaxPlayers(), List.copyOf(players),
        List.copyOf(worlds), System.currentTimeMillis());
  }

  private void startWeb() {
    MapApi.Actions actions = new MapApi.Actions() {
      @Override
      public void clear(UUID world) {
        queue.removeWorld(world);
        cache.world(world).clear(System.currentTimeMillis());
      }

      @Override
      public void rebuild(UUID world) {
        clear(world);
        mainThreadWork.add(() -> {
          World w = getServer().getWorld(world);
          if (w == null) return;
          for (Chunk chunk : w.getLoadedChunks()) queue.offer(world, chunk.getX(), chunk.getZ());
        });
      }
    };
    try {
      MapApi api = new MapApi(VERSION, settings, resource("web/map.html"), () -> snapshot, cache, queue, actions);
      InetAddress bind = Settings.bindTarget(settings.bindAddress);
      if (bind == null) {
        getLogger().warning("bind-address가 올바르지 않아 127.0.0.1에서 지도를 엽니다.");
        bind = Settings.loopback();
      }
      http = new HttpServer(bind, settings.webPort, api, getLogger()::warning);
      getLogger().info("지도 웹 서버를 열었습니다: 포트 " + http.port());
    } catch (IOException e) {
      getLogger().warning("지도 웹 서버를 열지 못했습니다(포트 " + settings.webPort + "): " + e.getMessage());
    }
  }

  private void saveCache() {
    try {
      cache.saveDirty();
    } catch (IOException e) {
      getLogger().warning("지도 캐시를 저장하지 못했습니다: " + e.getMessage());
    }
  }

  private static boolean isFolia() {
    try {
      Class.forName(FOLIA_MARKER);
      return true;
    } catch (ClassNotFoundException e) {
      return false;
    }
  }

  // Read from this plugin's own archive: a class loader would look in the server's first, which
  // may hold a config.yml of its own.
  private static byte[] resource(String name) throws IOException {
    URL archive = QuellorinMapPlugin.class.getProtectionDomain().getCodeSource().getLocation();
    URLConnection connection = new URL("jar:" + archive + "!/" + name).openConnection();
    connection.setUseCaches(false);
    try (InputStream in = connection.getInputStream()) {
      return in.readAllBytes();
    }
  }
}
