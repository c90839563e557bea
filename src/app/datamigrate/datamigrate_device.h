#pragma once
// The device part of the migration: settings and data files of the earlier firmware carried over.

// Runs, when "bEnableFromOld" of [SyncConfig] in /config/version.ini is not 0 (default 1): the
// backlight unit conversion, the configuration rule runner and the XML data conversions; then
// sets the guard to 0, so that later runs leave the converted files alone.
void RunDevicePart();
