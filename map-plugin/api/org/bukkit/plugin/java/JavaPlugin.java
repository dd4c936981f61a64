package org.bukkit.plugin.java;

import java.io.File;
import java.util.logging.Logger;
import org.bukkit.Server;
import org.bukkit.plugin.Plugin;

// Compile-only: the server supplies the real class.
public abstract class JavaPlugin implements Plugin {
  public JavaPlugin() {
    throw new UnsupportedOperationException();
  }

  @Override
  public final File getDataFolder() {
    throw new UnsupportedOperationException();
  }

  @Override
  public final Server getServer() {
    throw new UnsupportedOperationException();
  }

  @Override
  public Logger getLogger() {
    throw new UnsupportedOperationException();
  }

  @Override
  public final String getName() {
    throw new UnsupportedOperationException();
  }

  @Override
  public final boolean isEnabled() {
    throw new UnsupportedOperationException();
  }

  public void onLoad() {}

  public void onEnable() {}

  public void onDisable() {}
}
