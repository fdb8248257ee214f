# Shared by scripts/run-demo and scripts/run-demo-windows (sourced, bash): the installer's
# eight profiles as its window lists them, numbered as --profile takes them.
demo_profiles=(
  "QelvoPDV Completo"
  "QelvoERP Servidor"
  "QelvoERP Terminal"
  "QelvoOne Servidor"
  "QelvoOne Terminal"
  "QelvoLoja Servidor"
  "QelvoLoja Terminal"
  "QelvoWebServer"
)

# profiles_list: one indented line per profile, "N  caption".
profiles_list() {
  local i
  for i in "${!demo_profiles[@]}"; do printf '                        %d  %s\n' "$i" "${demo_profiles[$i]}"; done
}
