#!/usr/bin/env bash
# Makes the certificates of a TLS installation of the application server
# with openssl: an authority of the installation (ca.crt, ca.key), the
# daemon's certificate for the names and addresses clients use
# (servidor.crt, servidor.key) and a client certificate (cliente.crt,
# cliente.key), all in FOLDER. Keys are readable by their owner only.
#
#   scripts/make-certs.sh FOLDER NOMBRE_O_IP [NOMBRE_O_IP...]
#
# An authority already in FOLDER is kept and signs the new certificates.
set -euo pipefail

if [ $# -lt 2 ] || [ "$1" = "-h" ] || [ "$1" = "--help" ]; then
  echo "Uso: $0 CARPETA NOMBRE_O_IP [NOMBRE_O_IP...]"
  echo "Crea en CARPETA la autoridad (ca.crt), el certificado del servidor (servidor.crt, servidor.key)"
  echo "para los nombres y direcciones que usan los clientes, y uno de cliente (cliente.crt, cliente.key)."
  [ $# -ge 1 ] && { [ "$1" = "-h" ] || [ "$1" = "--help" ]; } && exit 0
  exit 2
fi
folder=$1
shift
umask 077
mkdir -p "$folder"
cd "$folder"

names=()
for name in "$@"; do
  if [[ $name =~ ^[0-9.]+$ || $name == *:* ]]; then
    names+=("IP:$name")
  else
    names+=("DNS:$name")
  fi
done
san=$(IFS=,; echo "${names[*]}")
days=825

if [ ! -f ca.crt ] || [ ! -f ca.key ]; then
  openssl req -x509 -newkey rsa:3072 -nodes -sha256 -days 3650 -keyout ca.key -out ca.crt \
    -subj "/CN=Autoridad de la instalación Zelmar" \
    -addext "basicConstraints=critical,CA:TRUE" -addext "keyUsage=critical,keyCertSign,cRLSign" 2>/dev/null
  echo "Autoridad creada: $PWD/ca.crt (su clave ca.key: guárdela aparte)"
fi

sign() {  # NAME CN EXTENSIONS
  openssl req -newkey rsa:3072 -nodes -sha256 -keyout "$1.key" -out "$1.csr" -subj "/CN=$2" 2>/dev/null
  openssl x509 -req -in "$1.csr" -CA ca.crt -CAkey ca.key -CAcreateserial -days "$days" -sha256 \
    -out "$1.crt" -extfile <(printf '%s\n' "$3") 2>/dev/null
  rm -f "$1.csr"
  chmod 600 "$1.key"
  chmod 644 "$1.crt"
}

sign servidor "$1" "subjectAltName=$san
extendedKeyUsage=serverAuth
keyUsage=critical,digitalSignature,keyEncipherment"
echo "Certificado del servidor para $san: $PWD/servidor.crt, clave $PWD/servidor.key"
sign cliente "cliente" "extendedKeyUsage=clientAuth
keyUsage=critical,digitalSignature,keyEncipherment"
echo "Certificado de cliente: $PWD/cliente.crt, clave $PWD/cliente.key"
chmod 644 ca.crt
