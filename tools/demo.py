"""The offline demonstration: what velmora can do on this machine today."""
import json
import sys

import velmora


def main(argv):
    date = argv[1] if len(argv) > 1 else "20240601"
    print(f"{velmora.workspace_name()}: {len(velmora.__all__)} module functions")
    print()
    print("Model catalogue")
    for model in json.loads(velmora.list_models_json()):
        sources = ", ".join(s["id"] for s in model["sources"])
        hours = model["cycle_hours_utc"]
        cycles = "hourly" if len(hours) == 24 else " ".join(f"{h:02d}z" for h in hours)
        print(f"  {model['id']:<14} {model['default_product']:<28} cycles {cycles:<24} "
              f"to f{model['max_forecast_hour']:03d}  sources {sources}")
    print()
    print(f"Download candidates of the HRRR {date} 12z forecast hour 6 surface file")
    print(velmora.resolve_urls_json("hrrr", date, 12, 6))


if __name__ == "__main__":
    main(sys.argv)
