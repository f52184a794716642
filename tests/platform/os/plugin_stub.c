// Stands in for a plug-in that links against the engine by soname, without a run path to it.
int EngineVersion(void);
int PluginEngineVersion(void) {
    return EngineVersion();
}
