"""The offline demonstration: what velmora can do on this machine today."""
import velmora

print(velmora.workspace_name())
