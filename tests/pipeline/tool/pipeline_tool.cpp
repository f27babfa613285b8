// pipeline_tool: drives the pipeline library for the Python tests (filled in below).
int main() { return 0; }
