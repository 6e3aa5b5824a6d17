"""Reads an OpenMetrics exposition from standard input with the strict
parser of Prometheus's Python client: promtool of Debian 12 lints the text
format only. Also checks that a label value that needs escaping comes back
as it was."""
import sys

from prometheus_client.openmetrics.parser import text_string_to_metric_families

families = {family.name: family for family in text_string_to_metric_families(sys.stdin.read())}
for name, kind in [("probe_success", "gauge"), ("probe_duration_seconds", "gauge"),
                   ("probe_http_status_code", "gauge"), ("probe_ssl_earliest_cert_expiry", "gauge"),
                   ("corvane_monitor_state", "gauge"), ("corvane_checks", "counter"),
                   ("corvane_notices", "counter"), ("corvane_build", "info"), ("process_cpu_seconds", "counter")]:
    if families.get(name) is None or families[name].type != kind:
        sys.exit(f"{name}: missing or not a {kind}")
names = [sample.labels["monitor"] for sample in families["probe_success"].samples]
if 'Shop "main" \\ front\nend' not in names:
    sys.exit(f"escaped label value did not survive: {names!r}")
print(f"{len(families)} families read")
