// The unit the tree's precompiled headers are made with (see VelmoraPrecompiled.cmake).
#ifdef VELMORA_PCH_MAIN
int main() { return 0; }
#endif
