// The unit the executables' precompiled headers are made with (see VelmoraPrecompiled.cmake).
int main() { return 0; }
