// Stands in for an engine that plug-ins find by its soname.
int EngineVersion(void) {
    return 0x0204;
}
